// Compiled with tsc --noEmit against the installed package: the calls a
// script makes type-check, and misuses do not (each @ts-expect-error must
// meet an error, or tsc fails).
import * as ob from 'korvex-ob';
import type { Changes, FileBlock, PolicyReport } from 'korvex-ob';

const block: Uint8Array = ob.encode('KVX-B20', { RDP: '0x55' });
const hex: Uint8Array = ob.write('KVX-B20', 'hex', ['WRP[0]=0'], { block, acceptFindings: false });
const read: FileBlock = ob.read('KVX-B20', hex, 'hex');
const findings: string[] = ob.check('KVX-B20', read.block);
const changes: Changes = ob.changes('KVX-B20', block);
const report: PolicyReport = ob.checkPolicy('KVX-B20', block, { valid: true, fields: { RDP: ['0x55'] } });
const names: string[] = ob.models().map((m) => m.name);
try {
  ob.encode('KVX-Z9');
} catch (e) {
  if (e instanceof ob.KorvexError) console.log(e.exitCode, e.message);
}
console.log(findings, changes.changes[0]?.consequence, report.meets, names);

// @ts-expect-error: the format is "bin" or "hex"
ob.write('KVX-B20', 'srec');
// @ts-expect-error: a block is bytes, not a text
ob.check('KVX-B20', 'AA BE 55 41');
// @ts-expect-error: a setting's value is a text
ob.encode('KVX-B20', { RDP: 0x55 });

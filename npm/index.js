// korvex-ob: the option bytes of the Korvex microcontrollers, from
// JavaScript (Node, browsers, bundlers). The same core as the korvex-ob
// command, compiled to WebAssembly and held inside korvex-ob-core.mjs:
// every answer is the one korvex-ob gives for the same input. Blocks and
// files are bytes in memory (Uint8Array); nothing reads or writes a file.
// An input korvex-ob refuses throws KorvexError with korvex-ob's message
// and its exit status (2). This is the ES module; require() loads
// index.cjs, the same face over a core compiled at once for Node.
import createKorvexObCore from './korvex-ob-core.mjs';
import { KorvexError, makeFace } from './face.js';

export { KorvexError };
export const { models, show, check, encode, write, read, readPreset, merge, changes, diff, schema, checkPolicy } = makeFace(await createKorvexObCore());

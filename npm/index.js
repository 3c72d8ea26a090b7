// korvex-ob: the option bytes of the Korvex microcontrollers, from
// JavaScript (Node, browsers, bundlers). The same core as the korvex-ob
// command, compiled to WebAssembly and held inside korvex-ob-core.mjs:
// every answer is the one korvex-ob gives for the same input. Blocks and
// files are bytes in memory (Uint8Array); nothing reads or writes a file.
// An input korvex-ob refuses throws KorvexError with korvex-ob's message
// and its exit status (2).
import createKorvexObCore from './korvex-ob-core.mjs';

const core = await createKorvexObCore();

export class KorvexError extends Error {
  constructor(message, exitCode) {
    super(message);
    this.name = 'KorvexError';
    this.exitCode = exitCode;
  }
}

// The request goes through the heap, not the stack: a production file's
// bytes can be megabytes of JSON.
function invoke(name, args) {
  const given = Object.fromEntries(Object.entries(args).filter(([, value]) => value !== undefined && value !== null));
  const text = JSON.stringify(given);
  const size = core.lengthBytesUTF8(text) + 1;
  const address = core._malloc(size);
  let answer;
  try {
    core.stringToUTF8(text, address, size);
    answer = JSON.parse(core.UTF8ToString(core.ccall('kvx_script_call', 'number', ['string', 'number'], [name, address])));
  } finally {
    core._free(address);
  }
  if ('error' in answer) throw new KorvexError(answer.error, answer.exit);
  return answer.result;
}

const list = (bytes) => (bytes === undefined || bytes === null ? undefined : Array.from(bytes));
const settingsOf = (settings) => (Array.isArray(settings) ? [...settings] : { ...settings });

export const models = () => invoke('models', {});
export const show = (model, block) => invoke('show', { model, bytes: list(block) });
export const check = (model, block) => invoke('check', { model, bytes: list(block) }).findings;
export const encode = (model, settings = {}, { block, acceptFindings } = {}) =>
  Uint8Array.from(invoke('encode', { model, settings: settingsOf(settings), bytes: list(block), acceptFindings }).bytes);
export const write = (model, format, settings = {}, { block, acceptFindings } = {}) =>
  Uint8Array.from(invoke('write', { model, format, settings: settingsOf(settings), bytes: list(block), acceptFindings }).data);
export function read(model, data, format) {
  const answer = invoke('read', { model, data: list(data), format });
  return { block: Uint8Array.from(answer.bytes), findings: answer.findings, notes: answer.notes };
}
export function readPreset(model, text) {
  const answer = invoke('preset', { model, text });
  return { block: Uint8Array.from(answer.bytes), findings: answer.findings, disagreements: answer.disagreements };
}
export const merge = (model, data, block) =>
  Uint8Array.from(invoke('merge', { model, data: list(data), bytes: list(block) }).data);
export const changes = (model, block, base) => invoke('changes', { model, bytes: list(block), base: list(base) });
export const diff = (model, a, b) => invoke('diff', { model, a: list(a), b: list(b) });
export const schema = (model, { policy = false } = {}) => invoke('schema', { model, policy: policy || undefined });
export const checkPolicy = (model, block, policy) => invoke('checkPolicy', { model, bytes: list(block), policy });

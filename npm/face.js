// The package's face over a started core: its functions, and what they
// take and give. index.js (ES module) and index.cjs (CommonJS) each start
// the core their own way and hand it here, so the face is written once.
export class KorvexError extends Error {
  constructor(message, exitCode) {
    super(message);
    this.name = 'KorvexError';
    this.exitCode = exitCode;
  }
}

export function makeFace(core) {
  // A block or a file's bytes, of any byte-like kind: a Uint8Array (a Buffer
  // is one), an ArrayBuffer (what fetch() and File give), any other view of
  // one (a DataView, a typed array), or an array of numbers from 0 to 255.
  function bytesOf(name, data) {
    if (data instanceof Uint8Array) return data;
    if (data instanceof ArrayBuffer || (typeof SharedArrayBuffer !== 'undefined' && data instanceof SharedArrayBuffer))
      return new Uint8Array(data);
    if (ArrayBuffer.isView(data)) return new Uint8Array(data.buffer, data.byteOffset, data.byteLength);
    if (Array.isArray(data) && data.every((b) => Number.isInteger(b) && b >= 0 && b <= 255)) return Uint8Array.from(data);
    throw new TypeError(`${name} must be bytes (a Uint8Array, Buffer, ArrayBuffer or DataView), not ${describe(data)}`);
  }
  const describe = (value) => (value === null ? 'null' : Array.isArray(value) ? 'an array of other values' : typeof value === 'object' ? (value.constructor?.name ?? 'an object') : typeof value);
  const maybeBytes = (name, data) => (data === undefined || data === null ? undefined : bytesOf(name, data));

  // Settings as --set takes them: a plain object or a Map of names and
  // values, any iterable of [name, value] pairs, or a list of "NAME=VALUE"
  // texts. Anything else (a text, a number, an object of a class) is
  // refused: its settings would be lost unseen.
  function settingsOf(settings) {
    if (settings === undefined || settings === null) return {};
    if (typeof settings === 'string' || typeof settings !== 'object')
      throw new TypeError(`settings must be an object, a Map or a list of "NAME=VALUE" texts, not ${describe(settings)}`);
    const proto = Object.getPrototypeOf(settings);
    if (proto === Object.prototype || proto === null) return { ...settings };
    if (typeof settings[Symbol.iterator] !== 'function')
      throw new TypeError(`settings must be an object, a Map or a list of "NAME=VALUE" texts, not ${describe(settings)}`);
    const entries = [...settings];
    if (entries.every((e) => typeof e === 'string')) return entries;
    if (entries.every((e) => Array.isArray(e) && e.length === 2)) return Object.fromEntries(entries);
    throw new TypeError('settings given as a list must hold "NAME=VALUE" texts or [name, value] pairs');
  }

  // One call: the request's JSON and its bytes through the heap (a production
  // file's bytes are megabytes), the answer's bytes copied out of it.
  function invoke(name, args) {
    const inputs = [];
    const given = {};
    for (const [key, value] of Object.entries(args)) {
      if (value === undefined || value === null) continue;
      if (value instanceof Uint8Array) {
        given[key] = { $bytes: inputs.length };
        inputs.push(value);
      } else {
        given[key] = value;
      }
    }
    const text = JSON.stringify(given);
    const size = core.lengthBytesUTF8(text) + 1;
    const held = [];
    // Room in the core's heap; none left (its 2 GiB are taken) is a refusal
    // like any other, and nothing is written anywhere.
    const hold = (bytes) => {
      const address = core._malloc(Math.max(bytes, 1));
      if (!address) throw new KorvexError(`out of memory: the core has no room for ${bytes} more bytes`, 2);
      held.push(address);
      return address;
    };
    let answer;
    try {
      const textAddress = hold(size);
      core.stringToUTF8(text, textAddress, size);
      const table = hold(8 * Math.max(inputs.length, 1));
      inputs.forEach((bytes, i) => {
        const address = hold(bytes.length);
        core.HEAPU8.set(bytes, address);
        core.HEAPU32[(table >> 2) + i] = address;
        core.HEAPU32[(table >> 2) + inputs.length + i] = bytes.length;
      });
      const reply = core._kvx_script_call(functionName(name), textAddress, table, table + 4 * inputs.length, inputs.length);
      answer = JSON.parse(core.UTF8ToString(reply));
    } finally {
      for (const address of held) core._free(address);
    }
    if ('error' in answer) throw new KorvexError(answer.error, answer.exit);
    return placed(answer.result);
  }

  // The answer with its {"$bytes": N} read out of the core.
  function placed(value) {
    if (value === null || typeof value !== 'object') return value;
    if (Array.isArray(value)) return value.map(placed);
    const keys = Object.keys(value);
    if (keys.length === 1 && keys[0] === '$bytes') {
      const address = core._kvx_script_output(value.$bytes);
      return core.HEAPU8.slice(address, address + core._kvx_script_output_size(value.$bytes));
    }
    return Object.fromEntries(keys.map((k) => [k, placed(value[k])]));
  }

  // The function names live in the core's heap once each.
  const names = new Map();
  function functionName(name) {
    if (!names.has(name)) {
      const size = core.lengthBytesUTF8(name) + 1;
      const address = core._malloc(size);
      core.stringToUTF8(name, address, size);
      names.set(name, address);
    }
    return names.get(name);
  }

  const models = () => invoke('models', {});
  const show = (model, block) => invoke('show', { model, bytes: maybeBytes('block', block) });
  const check = (model, block) => invoke('check', { model, bytes: bytesOf('block', block) }).findings;
  const encode = (model, settings = {}, { block, acceptFindings } = {}) =>
    invoke('encode', { model, settings: settingsOf(settings), bytes: maybeBytes('block', block), acceptFindings }).bytes;
  const write = (model, format, settings = {}, { block, acceptFindings } = {}) =>
    invoke('write', { model, format, settings: settingsOf(settings), bytes: maybeBytes('block', block), acceptFindings }).data;
  function read(model, data, format) {
    const answer = invoke('read', { model, data: bytesOf('data', data), format });
    return { block: answer.bytes, findings: answer.findings, notes: answer.notes };
  }
  function readPreset(model, text) {
    const answer = invoke('preset', { model, text });
    return { block: answer.bytes, findings: answer.findings, disagreements: answer.disagreements };
  }
  const merge = (model, data, block) =>
    invoke('merge', { model, data: bytesOf('data', data), bytes: bytesOf('block', block) }).data;
  const changes = (model, block, base) =>
    invoke('changes', { model, bytes: bytesOf('block', block), base: maybeBytes('base', base) });
  const diff = (model, a, b) => invoke('diff', { model, a: bytesOf('a', a), b: bytesOf('b', b) });
  const schema = (model, { policy = false } = {}) => invoke('schema', { model, policy: policy || undefined });
  const checkPolicy = (model, block, policy) => invoke('checkPolicy', { model, bytes: bytesOf('block', block), policy });

  return { models, show, check, encode, write, read, readPreset, merge, changes, diff, schema, checkPolicy };
}

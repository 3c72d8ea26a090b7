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

  // An answer's file as the core hands it out, a piece at a time, into
  // room for the size it expects (grown if it is passed).
  class Collected {
    constructor(expected) {
      this.bytes = new Uint8Array(expected);
      this.size = 0;
    }
    put(piece) {
      if (this.size + piece.length > this.bytes.length) {
        const grown = new Uint8Array(Math.max(this.size + piece.length, Math.ceil(this.bytes.length * 1.25)));
        grown.set(this.bytes.subarray(0, this.size));
        this.bytes = grown;
      }
      this.bytes.set(piece, this.size);
      this.size += piece.length;
    }
    // A view when little room is left over, else a copy of its own size.
    done() {
      if (this.size === this.bytes.length) return this.bytes;
      return this.size >= this.bytes.length * 0.875 ? this.bytes.subarray(0, this.size) : this.bytes.slice(0, this.size);
    }
  }

  // One call: the request's JSON through the heap, its bytes left in
  // JavaScript until the core asks for them (it copies a production file's
  // megabytes a slice at a time), a file the answer makes collected as it
  // comes, other answer bytes copied out of the heap.
  let given = [];
  let made = [];
  core.kvxFill = (input, offset, into, size) => core.HEAPU8.set(given[input].subarray(offset, offset + size), into);
  core.kvxOpen = (output, expected) => {
    made[output] = new Collected(expected);
  };
  core.kvxEmit = (output, data, size) => made[output].put(core.HEAPU8.subarray(data, data + size));

  // A fault inside the core (a WebAssembly trap, an abort, its stack run
  // out) ends the call where it was: the core's stack is put back as it was
  // before the call, so that the next call finds it whole, and the fault is
  // a KorvexError like any refusal; anything else is passed on as it is.
  // (What the call had taken of the heap stays taken.)
  function callCore(...args) {
    const stack = core.stackSave();
    try {
      return core._kvx_script_call(...args);
    } catch (error) {
      core.stackRestore(stack);
      if (!(error instanceof WebAssembly.RuntimeError || error instanceof RangeError)) throw error;
      throw new KorvexError(`the core failed (${error.message}); nothing of this call was kept, and the next call is answered afresh`, 2);
    }
  }

  function invoke(name, args) {
    const inputs = [];
    const request = {};
    for (const [key, value] of Object.entries(args)) {
      if (value === undefined || value === null) continue;
      if (value instanceof Uint8Array) {
        // The core counts in 32 bits: 4 GiB and more cannot be told to it.
        if (value.length > 0xffffffff)
          throw new KorvexError(`${key} is ${value.length} bytes; the core takes at most 4 GiB - 1 bytes at once`, 2);
        request[key] = { $bytes: inputs.length };
        inputs.push(value);
      } else {
        request[key] = value;
      }
    }
    const text = JSON.stringify(request);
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
    given = inputs;
    made = [];
    try {
      const textAddress = hold(size);
      core.stringToUTF8(text, textAddress, size);
      const sizes = hold(4 * Math.max(inputs.length, 1));
      inputs.forEach((bytes, i) => {
        core.HEAPU32[(sizes >> 2) + i] = bytes.length;
      });
      const reply = callCore(functionName(name), textAddress, sizes, inputs.length);
      answer = JSON.parse(core.UTF8ToString(reply));
      if ('error' in answer) throw new KorvexError(answer.error, answer.exit);
      return placed(answer.result, made);
    } finally {
      for (const address of held) core._free(address);
      given = [];
      made = [];
    }
  }

  // The answer with its {"$bytes": N} read out: collected, or out of the core.
  function placed(value, collected) {
    if (value === null || typeof value !== 'object') return value;
    if (Array.isArray(value)) return value.map((v) => placed(v, collected));
    const keys = Object.keys(value);
    if (keys.length === 1 && keys[0] === '$bytes') {
      if (collected[value.$bytes]) return collected[value.$bytes].done();
      const address = core._kvx_script_output(value.$bytes);
      return core.HEAPU8.slice(address, address + core._kvx_script_output_size(value.$bytes));
    }
    return Object.fromEntries(keys.map((k) => [k, placed(value[k], collected)]));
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

// @ts-check
// The core, compiled to WebAssembly, as plain functions that take and give
// objects. Every answer comes from the C++ core (web/api.cpp). What the
// person must be told (a file that does not fit, a Save that cannot be made)
// comes back as {error: "..."}; a request the page got wrong is a fault in
// the page and is thrown (CoreFault), never shown as if it were a refusal.
export class CoreFault extends Error {
  get name() { return 'CoreFault'; }
}

export function makeCore(module) {
  const reply = (name, address) => {
    const answer = JSON.parse(module.UTF8ToString(address));
    if (answer.fault) throw new CoreFault(`${name}: ${answer.fault}`);
    return answer;
  };
  const call = (name, request) => reply(name, module.ccall(name, 'number', ['string'], [JSON.stringify(request)]));
  return {
    models: () => JSON.parse(module.UTF8ToString(module.ccall('kvx_models', 'number', [], []))),
    // The model's grid, from a block of bytes or (without) from the defaults.
    build: (row, bytes) => call('kvx_build', bytes ? { row, bytes: Array.from(bytes) } : { row }),
    // The bytes Save writes for these value texts (grid order) over `bytes`.
    // With `initial` (the texts the grid was built with), also the marks:
    // {rows, groups}, true where drawn bold.
    encode: (row, bytes, values, initial) =>
      call('kvx_encode', initial ? { row, bytes: Array.from(bytes), values, initial } : { row, bytes: Array.from(bytes), values }),
    // The file Save writes: {name, data} with data as byte values; or, with
    // `more.production` ({name, firmware}: the file the grid shows holds
    // firmware) and Save's name that file's, {question} to ask first, and
    // with `more.how` = 'optionBytesOnly' the option bytes alone under a
    // name of their own.
    save: (row, bytes, values, type, name, more = {}) =>
      call('kvx_save', { row, bytes: Array.from(bytes), values, type, name, ...more }),
    // "Keep the firmware": the production file of `size` bytes, handed over
    // by `read(put)` (which calls put(piece, at) for each piece), with the
    // new block in it: {name, data: Uint8Array, document, lines} or {error}.
    // null when the browser cannot give the core room for the file.
    async saveInto(size, read, row, bytes, values, name, production) {
      const address = module._malloc(Math.max(size, 1));
      if (!address) return null;
      try {
        // The memory may grow (and its view change) while the file is read.
        await read((piece, at) => module.HEAPU8.set(piece, address + at));
        const request = JSON.stringify({ row, bytes: Array.from(bytes), values, type: 'hex', name, production });
        const answer = reply('kvx_save_into', module.ccall('kvx_save_into', 'number', ['number', 'number', 'string'],
          [address, size, request]));
        if (answer.error) return answer;
        return { ...answer, data: module.HEAPU8.slice(answer.address, answer.address + answer.size) };
      } finally {
        module._free(address);
      }
    },
    // {name}: the File name box's text once the type is changed.
    retype: (name, type) => call('kvx_retype', { name, type }),
    // {} when the text typed into the row at `field` is taken; else {error}
    // with the app's words.
    typed: (row, field, text) => call('kvx_typed', { row, field, text }),
    // {} when one file was dropped; else {error} saying why nothing opens.
    dropped: (names) => call('kvx_dropped', { names }),
    // {error}: the message for a file the browser could not read, or a folder.
    unreadable: (name, reason, folder = false) => call('kvx_unreadable', { name, reason, folder }),
    // An Open in pieces: begin tells the format and, for a .bin (judged by
    // its size), how many of its first bytes to feed; feed takes the next
    // piece; end opens the file of `size` bytes as the desktop app does.
    openBegin: (name) => call('kvx_open_begin', { name }),
    openFeed: (data) => {
      const address = module._malloc(Math.max(data.length, 1));
      try {
        module.HEAPU8.set(data, address);
        return reply('kvx_open_feed', module._kvx_open_feed(address, data.length));
      } finally {
        module._free(address);
      }
    },
    openEnd: (row, followFile, size) => call('kvx_open_end', { row, followFile, size }),
    // A whole file's bytes at once (the tests).
    open(name, data, row, followFile = true) {
      const begun = this.openBegin(name);
      if (begun.error) return begun;
      const fed = this.openFeed(begun.read === null ? data : data.subarray(0, begun.read));
      if (fed.error) return fed;
      return this.openEnd(row, followFile, data.length);
    },
  };
}

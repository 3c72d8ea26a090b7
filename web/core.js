// The core, compiled to WebAssembly, as plain functions that take and give
// objects. Every answer comes from the C++ core (web/api.cpp); a fault comes
// back as {error: "..."}.
export function makeCore(module) {
  const call = (name, request, extra = []) => {
    const types = ['string', ...extra.map(() => 'number')];
    const address = module.ccall(name, 'number', types, [JSON.stringify(request), ...extra]);
    return JSON.parse(module.UTF8ToString(address));
  };
  return {
    models: () => JSON.parse(module.UTF8ToString(module.ccall('kvx_models', 'number', [], []))),
    // The model's grid, from a block of bytes or (without) from the defaults.
    build: (row, bytes) => call('kvx_build', bytes ? { row, bytes: Array.from(bytes) } : { row }),
    // The bytes Save writes for these value texts (grid order) over `bytes`.
    // With `initial` (the texts the grid was built with), also the marks:
    // {rows, groups}, true where drawn bold.
    encode: (row, bytes, values, initial) =>
      call('kvx_encode', initial ? { row, bytes: Array.from(bytes), values, initial } : { row, bytes: Array.from(bytes), values }),
    // The file Save writes: {name, data} with data as byte values.
    save: (row, bytes, values, type, name) =>
      call('kvx_save', { row, bytes: Array.from(bytes), values, type, name }),
    // {} when one file was dropped; else {error} saying why nothing opens.
    dropped: (names) => call('kvx_dropped', { names }),
    // {error}: the message for a file the browser could not read.
    unreadable: (name, reason) => call('kvx_unreadable', { name, reason }),
    // A file's bytes opened as the desktop app opens a file.
    open: (name, data, row, followFile = true) => {
      const address = module._malloc(Math.max(data.length, 1));
      try {
        module.HEAPU8.set(data, address);
        return call('kvx_open', { name, row, followFile }, [address, data.length]);
      } finally {
        module._free(address);
      }
    },
  };
}

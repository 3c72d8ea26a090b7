// The built core loaded under Node, through the same wrapper the page uses
// (core.js). The page's build asks it its first answers; the tests ask it
// everything.
import fs from 'node:fs';
import { createRequire } from 'node:module';
import path from 'node:path';
import { makeCore } from './core.js';

// The core's two files in `dir`: korvex-core.js and korvex-core.wasm as the
// compiler leaves them, or the page's, named after its build.
export function coreFiles(dir) {
  const plain = { js: path.join(dir, 'korvex-core.js'), wasm: path.join(dir, 'korvex-core.wasm') };
  if (fs.existsSync(plain.wasm)) return plain;
  const builds = fs.readdirSync(dir).map((name) => /^korvex-core\.([0-9a-f]{16})\.wasm$/.exec(name)?.[1]).filter(Boolean);
  if (builds.length !== 1) throw new Error(`${dir} holds ${builds.length} builds of the core; it needs one`);
  return { js: path.join(dir, `korvex-core.${builds[0]}.js`), wasm: path.join(dir, `korvex-core.${builds[0]}.wasm`) };
}

export async function loadCoreFiles(js, wasm) {
  const require = createRequire(import.meta.url);
  const createKorvexCore = require(path.resolve(js));
  // Node's fetch cannot read a file path: hand the loader the .wasm itself.
  return makeCore(await createKorvexCore({ wasmBinary: fs.readFileSync(wasm) }));
}

export function loadCore(dir) {
  const { js, wasm } = coreFiles(dir);
  return loadCoreFiles(js, wasm);
}

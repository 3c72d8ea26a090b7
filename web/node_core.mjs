// The built core (DIR holds korvex-core.js and korvex-core.wasm) loaded
// under Node, through the same wrapper the page uses (core.js). The page's
// build asks it its first answers; the tests ask it everything.
import fs from 'node:fs';
import { createRequire } from 'node:module';
import path from 'node:path';
import { makeCore } from './core.js';

export async function loadCore(dir) {
  const require = createRequire(import.meta.url);
  const createKorvexCore = require(path.resolve(dir, 'korvex-core.js'));
  // Node's fetch cannot read a file path: hand the loader the .wasm itself.
  return makeCore(await createKorvexCore({ wasmBinary: fs.readFileSync(path.join(dir, 'korvex-core.wasm')) }));
}

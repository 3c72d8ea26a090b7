// Loads the built core (build/web/, or $KORVEX_WEB_DIR) under Node, through
// the same wrapper the page uses.
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

export { loadCore } from '../node_core.mjs';

export function webDir() {
  const here = path.dirname(fileURLToPath(import.meta.url));
  return process.env.KORVEX_WEB_DIR || path.resolve(here, '../../build/web');
}

// The version the core was built with, as the build's generated header says.
export function builtVersion() {
  const here = path.dirname(fileURLToPath(import.meta.url));
  const header = path.resolve(here, '../../build/web-core/generated/korvex_version.h');
  const match = /^#define KORVEX_VERSION "(.*)"$/m.exec(fs.readFileSync(header, 'utf8'));
  if (!match) throw new Error(`${header} holds no KORVEX_VERSION`);
  return match[1];
}

// The table of cases the korvex-ob tests read too (tests/data/): per case a
// model, `set` and `typed` texts, and the bytes as numbers.
export function familyCases() {
  const here = path.dirname(fileURLToPath(import.meta.url));
  const table = JSON.parse(fs.readFileSync(path.resolve(here, '../../tests/data/family_cases.json'), 'utf8'));
  return table.cases.map((c) => ({ ...c, bytes: c.bytes.split(' ').map((b) => parseInt(b, 16)) }));
}

// korvex-ob for CommonJS (require): the face of face.js over a core that
// Node compiles at once (korvex-ob-core.cjs, built for Node with a
// synchronous compile), so that require() returns a working module.
// scripts/web bundles this file with face.js into index.cjs.
import createKorvexObCore from './korvex-ob-core.cjs';
import { KorvexError, makeFace } from './face.js';

const core = {};
createKorvexObCore(core);  // filled before it returns: the compile is synchronous
if (typeof core._kvx_script_call !== 'function') throw new Error('korvex-ob: the core did not start');
export { KorvexError };
export const { models, show, check, encode, write, read, readPreset, merge, changes, diff, schema, checkPolicy } = makeFace(core);

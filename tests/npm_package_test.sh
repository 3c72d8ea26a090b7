#!/usr/bin/env bash
# The npm package as a user gets it: `npm pack` in the package's build
# folder makes the tarball; an empty project installs it (offline: the
# package has no dependencies), runs the package's tests importing it by
# its name (npm/tests/package.test.mjs, against korvex-ob on the shared
# table), type-checks a script against its declarations (tsc --noEmit with
# web/'s pinned TypeScript; npm/tests/types.ts), bundles it for browsers
# (esbuild) and runs the bundle alone, and runs the README's
# JavaScript example as written: the HEX file it writes must decode with
# korvex-ob to the line's preset with the unit's SDK area.
# Usage: npm_package_test.sh KORVEX_OB   (KORVEX_NPM_DIR: the package's folder)
set -euo pipefail
ob=$(realpath "$1")
root=$(cd "$(dirname "$0")/.." && pwd)
package=${KORVEX_NPM_DIR:-$root/build/npm}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "npm package: $*" >&2; exit 1; }

tarball=$(cd "$package" && npm pack --silent --pack-destination "$work")
echo "packed $tarball: $(tar -tzf "$work/$tarball" | sed 's|^package/||' | sort | tr '\n' ' ')"
# Our licence and the notice of what the core holds compiled in go with it.
listing=$(tar -tzf "$work/$tarball")
for f in LICENSE THIRD-PARTY-NOTICES; do
  grep -qx "package/$f" <<<"$listing" || fail "the tarball lacks $f"
done
notices=$(tar -xzOf "$work/$tarball" package/THIRD-PARTY-NOTICES)
grep -q 'Niels Lohmann' <<<"$notices" || fail "THIRD-PARTY-NOTICES names no nlohmann-json"
mkdir "$work/project"
cd "$work/project"
npm init -y >/dev/null
npm pkg set type=module
npm install --offline --no-audit --no-fund --loglevel=error "$work/$tarball"

cp "$root/npm/tests/package.test.mjs" "$root/npm/tests/types.ts" .
KORVEX_OB=$ob KORVEX_FAMILY_CASES=$root/tests/data/family_cases.json \
  KORVEX_REFUSAL_CASES=$root/tests/data/refusal_cases.json node --test package.test.mjs

"$root/web/node_modules/.bin/tsc" --noEmit --strict --module nodenext --moduleResolution nodenext \
  --target es2022 --lib es2022,dom types.ts || fail "the type check failed"
"$root/web/node_modules/.bin/tsc" --noEmit --strict --module esnext --moduleResolution bundler \
  --target es2022 --lib es2022,dom types.ts || fail "the type check with bundler resolution failed"
echo "ok   tsc --noEmit: the script type-checks (nodenext and bundler resolution), its misuses do not"

# The package as its ecosystem's checkers see it (both pinned in web/).
(cd "$work" && "$root/web/node_modules/.bin/publint" --strict "$package") >publint.txt 2>&1 ||
  { cat publint.txt; fail "publint found a problem"; }
(cd "$work" && "$root/web/node_modules/.bin/attw" --pack "$package" --format ascii) >attw.txt 2>&1 ||
  { cat attw.txt; fail "@arethetypeswrong/cli found a problem"; }
echo "ok   publint and @arethetypeswrong/cli: no problem"

# From CommonJS: require() in a CommonJS project, and TypeScript with
# module nodenext compiled there (to require) and run.
mkdir "$work/cjs"
(
  cd "$work/cjs"
  npm init -y >/dev/null
  npm pkg set type=commonjs
  npm install --offline --no-audit --no-fund --loglevel=error "$work/$tarball"
  cat > required.js <<'JS'
const ob = require('korvex-ob');
const block = ob.encode('KVX-B20', { RDP: '0x55' });
try { ob.encode('KVX-B20', { RDP: '0x33' }); } catch (e) { if (!(e instanceof ob.KorvexError) || e.exitCode !== 2) throw e; }
console.log(Buffer.from(block).toString('hex'));
JS
  [ "$(node required.js)" = "55beaa41ff0000ffffffffffffff0000" ] || fail "require() gave $(node required.js)"
  cat > typed.ts <<'TS'
import * as ob from 'korvex-ob';
const block: Uint8Array = ob.encode('KVX-B20', new Map([['RDP', '0x55']]));
console.log(ob.read('KVX-B20', ob.write('KVX-B20', 'hex', {}, { block }), 'hex').findings.length);
TS
  "$root/web/node_modules/.bin/tsc" --strict --module nodenext --moduleResolution nodenext --target es2022 \
    --lib es2022,dom typed.ts || fail "tsc (nodenext) could not compile a CommonJS script"
  grep -q 'require("korvex-ob")' typed.js || fail "tsc did not compile the script to require()"
  [ "$(node typed.js)" = "0" ] || fail "the compiled CommonJS script gave $(node typed.js)"
)
echo "ok   from CommonJS: require(), and TypeScript nodenext compiled to require() and run"

# Through a bundler: one browser bundle (esbuild, pinned in web/), run where
# no package is installed; the block is written out by hand.
cat > bundled.mjs <<'JS'
import * as ob from 'korvex-ob';
console.log(Array.from(ob.encode('KVX-B20', { RDP: '0x55' }), (b) => b.toString(16).padStart(2, '0')).join(' '));
JS
"$root/web/node_modules/.bin/esbuild" bundled.mjs --bundle --format=esm --platform=browser --target=es2022 \
  --log-level=warning --outfile="$work/alone/bundle.mjs" || fail "esbuild could not bundle the package"
[ "$(node "$work/alone/bundle.mjs")" = "55 be aa 41 ff 00 00 ff ff ff ff ff ff ff 00 00" ] ||
  fail "the bundle encoded $(node "$work/alone/bundle.mjs")"
echo "ok   bundled by esbuild for browsers, it runs alone ($(stat -c %s "$work/alone/bundle.mjs") bytes)"

awk '/^```js$/ { inside = 1; next } /^```$/ { inside = 0 } inside' "$root/README.md" > example.mjs
[ -s example.mjs ] || fail "the README holds no JavaScript example"
"$ob" write KVX-B20 -o base.bin --set RDP=0x55 >/dev/null
"$ob" show KVX-B20 --in base.bin --json > line3-preset.json
node example.mjs 5 || fail "the README's example failed"
"$ob" read unit-5.hex --model KVX-B20 | grep -q 'SDK_STRT = 0x00002800' || fail "unit-5.hex does not hold the SDK area meant"
sed -i 's/"0x55: level 1, read protection active"/"0xAA: level 0, read protection inactive"/' line3-preset.json
if node example.mjs 6 2>err.txt; then fail "the README's example passed a unit that breaks the policy"; fi
grep -q 'RDP: holds' err.txt || fail "the README's example did not say which rule failed"
echo "ok   the README's example runs as written"

// The page's modules joined into one script: their imports of each other
// dropped, their exports made plain declarations, all of it in a function
// of its own. What the join removes is checked first, so that a module it
// cannot join is an error at build time instead of a page that breaks:
//   - every import is one line, `import { a, b } from './m.js';`, of a
//     module named earlier in the list, and each name it takes is exported
//     there;
//   - every export is `export function|class|const|let NAME`;
//   - no two modules declare the same name at their top level (joined, the
//     second would take the first's place).
import fs from 'node:fs';
import path from 'node:path';

const importLine = /^import \{([^}]*)\} from '\.\/([\w-]+\.js)';$/;
const exportLine = /^export (?:async )?(?:function\*?|class|const|let) ([\w$]+)/;
const topLevel = /^(?:export )?(?:async )?(?:function\*?|class|const|let|var) ([\w$]+)/;

// The joined script of `names` (files of `dir`, in import order).
export function joinModules(dir, names) {
  const exported = new Map();  // module -> the names it exports
  const declared = new Map();  // name -> the module that declares it
  const parts = names.map((name) => {
    const lines = fs.readFileSync(path.join(dir, name), 'utf8').split('\n');
    const where = (i) => `${name}:${i + 1}`;
    const kept = [];
    const exports = new Set();
    lines.forEach((line, i) => {
      if (/^import\b/.test(line)) {
        const m = importLine.exec(line.trimEnd());
        if (!m) throw new Error(`${where(i)}: the page's modules import as "import { a, b } from './m.js';" on one line`);
        if (!exported.has(m[2])) throw new Error(`${where(i)}: ${m[2]} is not a module named before ${name}`);
        for (const taken of m[1].split(',').map((t) => t.trim()).filter(Boolean)) {
          if (!exported.get(m[2]).has(taken)) throw new Error(`${where(i)}: ${m[2]} exports no '${taken}'`);
        }
        return;
      }
      if (/^export\b/.test(line)) {
        const m = exportLine.exec(line);
        if (!m) throw new Error(`${where(i)}: the page's modules export a function, class, const or let by name`);
        exports.add(m[1]);
      }
      const top = topLevel.exec(line);
      if (top) {
        if (declared.has(top[1])) throw new Error(`${where(i)}: '${top[1]}' is declared by ${declared.get(top[1])} too`);
        declared.set(top[1], name);
      }
      kept.push(line.replace(/^export /, ''));
    });
    exported.set(name, exports);
    return `// ---- ${name}\n${kept.join('\n')}`;
  });
  return `(() => {\n'use strict';\n// Built from web/*.js by web/make_page.mjs; edit those files.\n${parts.join('\n')}})();\n`;
}

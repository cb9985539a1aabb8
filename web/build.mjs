// Assembles the JavaScript package and the page from the WebAssembly build.
//   node web/build.mjs BUILD_WEB_DIR
// reads   BUILD_WEB_DIR/cmake/web/binding/bspconvert-core.{mjs,wasm}  (the library and its bindings)
//         BUILD_WEB_DIR/cmake/src/app/bspconvert.js               (the console program for Node.js)
//         BUILD_WEB_DIR/tools/node_modules                        (esbuild and three, npm ci from web/package-lock.json)
// writes  BUILD_WEB_DIR/package/  the package "bspconvert" (npm pack is run by web/build.sh)
//         BUILD_WEB_DIR/site/     index.html, style.css and one classic script, bspconvert-site.js,
//                                 which carries the WebAssembly (once) and the code of the
//                                 conversion's worker and of the 3D view's worker.
//         BUILD_WEB_DIR/meta/     esbuild's metafile of each bundle (package.json, worker.json,
//                                 view-worker.json, site.json): the source files each holds, for the release's
//                                 check of THIRD-PARTY-NOTICES (tests/dist/check_notices.py).
import { execFileSync } from 'node:child_process';
import { copyFile, mkdir, readFile, readdir, rm, stat, writeFile } from 'node:fs/promises';
import { createRequire } from 'node:module';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));
const root = resolve(here, '..');
const out = resolve(process.argv[2] ?? join(root, 'build-web'));
const tools = join(out, 'tools', 'node_modules');
const esbuild = createRequire(join(tools, 'noop.js'))('esbuild');
const core = join(out, 'cmake', 'web', 'binding', 'bspconvert-core.mjs');
const coreWasm = join(out, 'cmake', 'web', 'binding', 'bspconvert-core.wasm');
const cli = join(out, 'cmake', 'src', 'app', 'bspconvert.js');

// The program's version, from the one place that sets it (CMakeLists.txt's project(), which
// scripts/version.sh reads).
const version = execFileSync(join(root, 'scripts', 'version.sh'), { encoding: 'utf8' }).trim();

const common = {
  bundle: true,
  logLevel: 'warning',
  nodePaths: [tools],
  alias: { 'bspconvert-core': core },
  define: { BSPCONVERT_VERSION: JSON.stringify(version) },
  legalComments: 'eof',
  metafile: true,
};

// The inputs of a bundle as esbuild reports them, paths relative to the project (or to
// node_modules for installed packages), so that two build folders give the same files.
const meta = join(out, 'meta');
await rm(meta, { recursive: true, force: true });
await mkdir(meta, { recursive: true });
async function saveMetafile(name, result) {
  const inputs = Object.keys(result.metafile.inputs).map((input) => {
    const full = resolve(input);
    const modules = full.lastIndexOf('/node_modules/');
    return modules >= 0 ? full.slice(modules + 1) : full.startsWith(root + '/') ? full.slice(root.length + 1) : full;
  }).sort();
  await writeFile(join(meta, `${name}.json`), JSON.stringify({ inputs }, null, 2) + '\n');
}

// The package.
const pkg = join(out, 'package');
await rm(pkg, { recursive: true, force: true });
await mkdir(join(pkg, 'bin'), { recursive: true });
await saveMetafile('package', await esbuild.build({
  ...common,
  entryPoints: [join(here, 'package', 'bspconvert.mjs')],
  outfile: join(pkg, 'bspconvert.mjs'),
  format: 'esm',
  platform: 'neutral',
  external: ['node:*'],
}));
// Its compression worker, which the package starts beside itself.
await saveMetafile('package-worker', await esbuild.build({
  ...common,
  entryPoints: [join(here, 'package', 'worker.mjs')],
  outfile: join(pkg, 'bspconvert-worker.mjs'),
  format: 'esm',
  platform: 'neutral',
  external: ['node:*'],
}));
await copyFile(coreWasm, join(pkg, 'bspconvert.wasm'));
await copyFile(join(here, 'package', 'bspconvert.d.ts'), join(pkg, 'bspconvert.d.ts'));
await copyFile(join(here, 'package', 'README.md'), join(pkg, 'README.md'));
await copyFile(join(root, 'LICENSE'), join(pkg, 'LICENSE'));
await copyFile(join(root, 'THIRD-PARTY-NOTICES'), join(pkg, 'THIRD-PARTY-NOTICES'));
await copyFile(join(here, 'package', 'bin', 'bspconvert.cjs'), join(pkg, 'bin', 'bspconvert.cjs'));
await copyFile(cli, join(pkg, 'bin', 'bspconvert-cli.cjs'));
await writeFile(join(pkg, 'package.json'), JSON.stringify({
  name: 'bspconvert',
  version,
  description: 'Converts Vortalin PS2 worlds to the PC release\'s compressed container, inspects them and exports their geometry as glTF, with the bspconvert engine in WebAssembly',
  license: 'MIT',
  type: 'module',
  main: './bspconvert.mjs',
  types: './bspconvert.d.ts',
  exports: { '.': { types: './bspconvert.d.ts', default: './bspconvert.mjs' }, './package.json': './package.json' },
  bin: { bspconvert: 'bin/bspconvert.cjs' },
  files: ['bspconvert.mjs', 'bspconvert-worker.mjs', 'bspconvert.d.ts', 'bspconvert.wasm', 'bin/bspconvert.cjs', 'bin/bspconvert-cli.cjs',
    'THIRD-PARTY-NOTICES'],
  engines: { node: '>=18' },
  keywords: ['bsp', 'vortalin', 'converter', 'gltf', 'webassembly'],
}, null, 2) + '\n');

// The page: the worker's code as text, and the page's script with that text and the WebAssembly.
const worker = await esbuild.build({
  ...common,
  entryPoints: [join(here, 'page', 'worker.mjs')],
  write: false,
  format: 'iife',
  platform: 'browser',
  minify: true,
  // The module's loader asks import.meta.url only when it is given no .wasm bytes; the page gives them.
  define: { ...common.define, 'import.meta.url': 'undefined' },
});
await saveMetafile('worker', worker);
// The 3D view's worker (three.js drawing on the canvas that the page hands over).
const viewWorker = await esbuild.build({
  ...common,
  entryPoints: [join(here, 'page', 'view_worker.mjs')],
  write: false,
  format: 'iife',
  platform: 'browser',
  minify: true,
});
await saveMetafile('view-worker', viewWorker);
const site = join(out, 'site');
await rm(site, { recursive: true, force: true });
await mkdir(site, { recursive: true });
await saveMetafile('site', await esbuild.build({
  ...common,
  entryPoints: [join(here, 'page', 'page.mjs')],
  outfile: join(site, 'bspconvert-site.js'),
  format: 'iife',
  platform: 'browser',
  minify: true,
  define: {
    ...common.define,
    'import.meta.url': 'undefined',
    WORKER_SOURCE: JSON.stringify(worker.outputFiles[0].text),
    VIEW_WORKER_SOURCE: JSON.stringify(viewWorker.outputFiles[0].text),
    WASM_BASE64: JSON.stringify((await readFile(coreWasm)).toString('base64')),
  },
}));
await copyFile(join(here, 'page', 'index.html'), join(site, 'index.html'));
await copyFile(join(here, 'page', 'style.css'), join(site, 'style.css'));

let total = 0;
for (const name of await readdir(site)) {
  const { size } = await stat(join(site, name));
  total += size;
  console.log(`  site/${name}: ${size} bytes`);
}
console.log(`  site: ${total} bytes in all (at most 2 MB)`);

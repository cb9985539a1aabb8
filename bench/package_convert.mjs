// Converts one world through the JavaScript package in Node.js and saves the container beside it
// under the program's name for it, as `bspconvert WORLD` does (that also forces it to the disk),
// with the package's compression workers: THREADS of them, 0 for its default (one per core).
// Prints the time that convert() took, in seconds.
//   node bench/package_convert.mjs PACKAGE_DIR THREADS WORLD
import { readFile, writeFile } from 'node:fs/promises';
import { dirname, join } from 'node:path';
import { pathToFileURL } from 'node:url';

const [packageDir, threads, world] = process.argv.slice(2);
const { convert } = await import(pathToFileURL(join(packageDir, 'bspconvert.mjs')));
const bytes = await readFile(world);
const start = performance.now();
const { output, outputName } = await convert(bytes, { name: world, threads: Number(threads) });
const seconds = (performance.now() - start) / 1000;
await writeFile(join(dirname(world), outputName), output);
console.log(seconds.toFixed(3));

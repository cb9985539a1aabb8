#!/usr/bin/env node
// bspconvert FILE|FOLDER...: the console program itself, its driver built to WebAssembly for
// Node.js with the real file system (bspconvert-cli.cjs): the same options, messages, output names,
// saves and exit statuses, without the wait for Enter at the end.
'use strict';
const runBspconvert = require('./bspconvert-cli.cjs');

runBspconvert({ arguments: ['--no-wait', ...process.argv.slice(2)], thisProgram: 'bspconvert' });

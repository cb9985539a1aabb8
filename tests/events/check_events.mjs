// Runs `bspconvert --json` and holds its standard output to the events' contract: every line one
// JSON object, valid against doc/events.schema.json (Ajv, draft 2020-12), for each file a start,
// its own progress and remarks, then one saved or failed end, percents that never go down within
// a stage, and a last done with the run's counts and exit status. The lines must arrive as they
// are written: a world's start comes in before its end does.
//
//   [CHECK_LIVE=1] node check_events.mjs SCHEMA BSPCONVERT FOLDER EXPECTED_STATUS ARGUMENT...
//
// The program runs in FOLDER with standard input closed. Prints "ok - ..." or "FAIL - ..." per
// check; the status is 1 when any failed.
import { spawn } from 'node:child_process';
import { readFileSync, statSync } from 'node:fs';
import path from 'node:path';
import Ajv2020 from 'ajv/dist/2020.js';

const [schemaPath, program, folder, expectedStatus, ...args] = process.argv.slice(2);
const schema = JSON.parse(readFileSync(schemaPath, 'utf8'));
// The schema as published lets a later minor version's events, members and kinds of failure
// through; this program is held to its own: no other event, no other member, a kind it names.
function strictOf(published) {
  const strict = structuredClone(published);
  strict.oneOf = strict.oneOf.filter((branch) => branch.$ref);
  const close = (node) => {
    if (node === null || typeof node !== 'object') return;
    if (node.type === 'object' && node.properties) node.additionalProperties = false;
    Object.values(node).forEach(close);
  };
  close(strict.$defs);
  const kind = strict.$defs.failed.properties.kind;
  kind.enum = kind.examples;
  return strict;
}
const ajv = new Ajv2020({ allErrors: true, strict: true });
const validatePublished = ajv.compile(schema);
const validateStrict = ajv.compile({ ...strictOf(schema), $id: `strict-${schema.$id}` });
const validate = (event) => {
  validate.errors = validatePublished(event) ? (validateStrict(event) ? null : validateStrict.errors)
                                             : validatePublished.errors;
  return validate.errors === null;
};

const label = args.join(' ');
let failures = 0;
function check(condition, what, detail = '') {
  if (condition) {
    console.log(`ok - ${label}: ${what}`);
  } else {
    failures += 1;
    console.log(`FAIL - ${label}: ${what}${detail ? `: ${detail}` : ''}`);
  }
}

// The run, with the moment each piece of standard output came in.
const child = spawn(program, args, { cwd: folder, stdio: ['ignore', 'pipe', 'pipe'] });
const pieces = [];
let stderr = '';
child.stdout.on('data', (data) => pieces.push({ data }));
child.stderr.on('data', (data) => { stderr += data; });
const status = await new Promise((resolve) => child.on('close', (code) => resolve(code)));

const out = Buffer.concat(pieces.map((piece) => piece.data)).toString('utf8');
// The piece each line's end came in.
const pieceOfLine = [];
for (let i = 0; i < pieces.length; i += 1) {
  const text = pieces[i].data.toString('utf8');
  for (let at = text.indexOf('\n'); at >= 0; at = text.indexOf('\n', at + 1)) pieceOfLine.push(i);
}

check(status === Number(expectedStatus), `exit status ${expectedStatus}`, `${status}; ${stderr}`);
check(out.length > 0 && out.endsWith('\n'), 'standard output is whole lines', JSON.stringify(out.slice(-80)));
const lines = out.split('\n').slice(0, -1);
const events = [];
let invalid = 0;
for (const line of lines) {
  let event;
  try {
    event = JSON.parse(line);
  } catch (error) {
    invalid += 1;
    check(false, 'every line is JSON', `${line}: ${error.message}`);
    continue;
  }
  if (!validate(event)) {
    invalid += 1;
    check(false, 'every line is valid against the schema', `${line}: ${JSON.stringify(validate.errors)}`);
  }
  events.push(event);
}
check(invalid === 0 && events.length === lines.length, `all ${lines.length} lines are events valid against the schema`);
// A file name that is not UTF-8 is told, with U+FFFD in place of its bad bytes.
if (lines.some((line) => line.includes('caf\uFFFD')))
  check(events.some((event) => event.event === 'start' && event.input.endsWith('caf\uFFFD.bsp')),
        'a name that is not UTF-8 is told with U+FFFD');

// The order of the events: per file a start, its own progress and remarks, one end; done last.
const problems = [];
let current = null;
let saved = 0;
let failed = 0;
const lastPercent = new Map();  // "input\0stage" -> percent
const stagesOf = new Map();     // input -> the stages in the order they came
events.forEach((event, index) => {
  const isLast = index === events.length - 1;
  switch (event.event) {
    case 'start':
      if (current !== null) problems.push(`${event.input} starts before ${current} ends`);
      current = event.input;
      break;
    case 'progress': {
      const key = `${event.input}\0${event.stage}`;
      if (lastPercent.has(key) && event.percent <= lastPercent.get(key))
        problems.push(`${event.input} ${event.stage}: ${event.percent} after ${lastPercent.get(key)}`);
      lastPercent.set(key, event.percent);
      const stages = stagesOf.get(event.input) ?? [];
      if (stages.at(-1) !== event.stage) stages.push(event.stage);
      stagesOf.set(event.input, stages);
    }
    // falls through: progress, like a remark, belongs to the file begun
    case 'remark':
      if (event.input !== current) problems.push(`a ${event.event} of ${event.input} while ${current} is begun`);
      break;
    case 'saved':
    case 'failed':
      if (event.input !== current) problems.push(`${event.event} ${event.input} while ${current} is begun`);
      if (event.event === 'saved') saved += 1; else failed += 1;
      current = null;
      break;
    case 'done':
      if (!isLast) problems.push('done is not the last event');
      if (current !== null) problems.push(`done before ${current} ends`);
      if (event.files !== saved + failed || event.saved !== saved || event.failed !== failed)
        problems.push(`done counts ${event.files}/${event.saved}/${event.failed}, told ${saved + failed}/${saved}/${failed}`);
      if (event.exitStatus !== status) problems.push(`done says status ${event.exitStatus}, the run ended with ${status}`);
      break;
    default:
      problems.push(`unknown event ${event.event}`);
  }
});
check(events.at(-1)?.event === 'done', 'the last line is done');
check(problems.length === 0, 'each file: start, its progress and remarks, one end; percents never go down', problems.join('; '));
for (const [input, stages] of stagesOf) {
  check(['converting', 'compressing', 'converting,compressing'].includes(stages.join(',')),
        `${input}: converting, then compressing`, stages.join(','));
}

// Every saved output is there with the bytes told; every failure is on standard error too.
for (const event of events) {
  // A name that is not UTF-8 is told with U+FFFD in place of its bad bytes: no path to look at.
  if (event.event === 'saved' && !event.output.includes('\uFFFD')) {
    let size = -1;
    try { size = statSync(path.resolve(folder, event.output)).size; } catch { /* missing */ }
    check(size === event.bytes, `${event.output}: ${event.bytes} bytes saved`, `${size} on the disk`);
  }
  if (event.event === 'failed')
    check(stderr.includes(`bspconvert: ${event.kind}: `) && stderr.includes(event.message),
          `${event.input}: the failure is reported on standard error`, stderr);
}

// Live (CHECK_LIVE=1, for a run whose files take a while): the first line came in before the
// run's last piece; a buffered output would come in one piece at the end.
if (process.env.CHECK_LIVE === '1')
  check(pieceOfLine[0] < pieces.length - 1, 'the lines come in as they are written',
        `${pieces.length} pieces for ${lines.length} lines`);

process.exitCode = failures === 0 ? 0 : 1;

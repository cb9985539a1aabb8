// The package's declarations (bspconvert.d.ts) against the package: TypeScript type-checks a file
// that uses every export (types/every-export.mts) against the built package as an installed
// dependency, and the module's actual exports and the objects its functions give (a conversion,
// its progress, an --info object and its blocks, a glTF report, a glTF import and its replaced
// blocks, output names, an error) are held
// against the declared ones, field by field, so that a field added to the module cannot be left
// out of the declarations, nor a declared one stay when the module no longer gives it.
import assert from 'node:assert/strict';
import { mkdirSync, mkdtempSync, readFileSync, realpathSync, rmSync, symlinkSync, writeFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { fileURLToPath, pathToFileURL } from 'node:url';

import { prepareWorlds, web, worldsDir } from './common.mjs';

const ts = createRequire(join(process.env.BSPCONVERT_TEST_MODULES, 'noop.js'))('typescript');
const packageDir = join(web, 'package');
const everyExport = fileURLToPath(new URL('types/every-export.mts', import.meta.url));
const names = prepareWorlds();

// A project with the built package installed by a link, as a user's project holds it.
let project;
before(() => {
  project = mkdtempSync(join(tmpdir(), 'bspconvert-types-'));
  mkdirSync(join(project, 'node_modules'));
  symlinkSync(packageDir, join(project, 'node_modules', 'bspconvert'), 'dir');
  writeFileSync(join(project, 'package.json'), JSON.stringify({ name: 'user', private: true, type: 'module' }));
});
after(() => {
  if (project) rmSync(project, { recursive: true, force: true });
});

// A strict program over `files` (copied into the project), resolving 'bspconvert' as Node.js does.
function compile(files) {
  const roots = Object.entries(files).map(([name, text]) => {
    const path = join(project, name);
    writeFileSync(path, text);
    return path;
  });
  return ts.createProgram(roots, {
    strict: true, noEmit: true, target: ts.ScriptTarget.ES2022, lib: ['lib.es2022.d.ts'],
    module: ts.ModuleKind.NodeNext, moduleResolution: ts.ModuleResolutionKind.NodeNext, types: [],
  });
}

const diagnosticText = (diagnostic) => {
  const message = ts.flattenDiagnosticMessageText(diagnostic.messageText, '\n');
  if (!diagnostic.file) return message;
  const { line } = diagnostic.file.getLineAndCharacterOfPosition(diagnostic.start);
  return `${diagnostic.file.fileName}:${line + 1}: ${message}`;
};

// The declarations as the checker reads them from the installed package.
function declarations() {
  const program = compile({ 'imports.mts': "export * from 'bspconvert';\n" });
  const checker = program.getTypeChecker();
  const installed = realpathSync(join(packageDir, 'bspconvert.d.ts'));
  const declarationFile = program.getSourceFiles().find((file) => realpathSync(file.fileName) === installed);
  assert.ok(declarationFile, 'bspconvert.d.ts is not what the package\'s "types" points to');
  const exports = new Map(checker.getExportsOfModule(checker.getSymbolAtLocation(declarationFile))
    .map((symbol) => [symbol.name, symbol]));
  const typeOf = (symbol) => checker.getTypeOfSymbolAtLocation(symbol, symbol.valueDeclaration ?? symbol.declarations[0]);
  // What an exported function's promise gives, or what the function returns.
  const resultOf = (name) => {
    const [signature] = typeOf(exports.get(name)).getCallSignatures();
    const type = signature.getReturnType();
    return checker.getAwaitedType(type) ?? type;
  };
  return { checker, exports, typeOf, resultOf };
}

// The ways in which `value` is not of the declared `type` (none when it is): a property given but
// not declared, one declared but missing, a value of another type; `where` names the value.
function mismatches(value, type, where, context) {
  const { checker, typeOf } = context;
  const flags = type.flags;
  if (flags & (ts.TypeFlags.Any | ts.TypeFlags.Unknown)) return [];
  if (type.isUnion()) {
    const each = type.types.map((member) => mismatches(value, member, where, context));
    return each.some((problems) => problems.length === 0) ? []
      : [`${where}: ${JSON.stringify(value)} is none of ${checker.typeToString(type)} (${each.flat().join('; ')})`];
  }
  if (type.isStringLiteral() || type.isNumberLiteral())
    return value === type.value ? [] : [`${where}: ${JSON.stringify(value)} is not ${JSON.stringify(type.value)}`];
  const primitive = [[ts.TypeFlags.StringLike, 'string'], [ts.TypeFlags.NumberLike, 'number'],
                     [ts.TypeFlags.BooleanLike, 'boolean'], [ts.TypeFlags.Undefined, 'undefined']]
    .find(([flag]) => flags & flag);
  if (primitive) return typeof value === primitive[1] ? [] : [`${where}: ${typeof value}, declared ${primitive[1]}`];
  if (checker.isArrayType(type)) {
    if (!Array.isArray(value)) return [`${where}: not an array`];
    const [element] = checker.getTypeArguments(type);
    return value.flatMap((item, index) => mismatches(item, element, `${where}[${index}]`, context));
  }
  const typeName = type.getSymbol()?.name;
  if (typeName === 'Uint8Array') return value instanceof Uint8Array ? [] : [`${where}: not a Uint8Array`];
  if (typeof value !== 'object' || value === null) return [`${where}: ${value}, declared ${checker.typeToString(type)}`];
  const declared = new Map(checker.getPropertiesOfType(type).map((property) => [property.name, property]));
  const problems = [];
  for (const key of Object.keys(value))
    if (!declared.has(key)) problems.push(`${where}.${key}: given by the module, not declared`);
  for (const [key, property] of declared) {
    const optional = (property.flags & ts.SymbolFlags.Optional) !== 0;
    if (!(key in value)) {
      if (!optional) problems.push(`${where}.${key}: declared, not given by the module`);
      continue;
    }
    problems.push(...mismatches(value[key], typeOf(property), `${where}.${key}`, context));
  }
  return problems;
}

// Every property path of the declared `type` that `value` gives (for the check that each declared
// field is given somewhere): "Conversion.output", "WorldInfo.blocks[].error", ...
function givenPaths(value, type, where, context, paths) {
  const { checker, typeOf } = context;
  if (type.isUnion()) {
    for (const member of type.types)
      if (mismatches(value, member, where, context).length === 0) givenPaths(value, member, where, context, paths);
    return;
  }
  if (checker.isArrayType(type)) {
    for (const item of value) givenPaths(item, checker.getTypeArguments(type)[0], `${where}[]`, context, paths);
    return;
  }
  if (typeof value !== 'object' || value === null || value instanceof Uint8Array) return;
  for (const property of checker.getPropertiesOfType(type)) {
    if (!(property.name in value)) continue;
    paths.add(`${where}.${property.name}`);
    givenPaths(value[property.name], typeOf(property), `${where}.${property.name}`, context, paths);
  }
}

// Every declared property path under `type` (the members of a union each).
function declaredPaths(type, where, context, paths, seen = new Set()) {
  const { checker, typeOf } = context;
  if (seen.has(type)) return paths;
  seen.add(type);
  if (type.isUnion()) {
    for (const member of type.types) declaredPaths(member, where, context, paths, seen);
  } else if (checker.isArrayType(type)) {
    declaredPaths(checker.getTypeArguments(type)[0], `${where}[]`, context, paths, seen);
  } else if ((type.flags & ts.TypeFlags.Object) && type.getSymbol()?.name !== 'Uint8Array') {
    for (const property of checker.getPropertiesOfType(type)) {
      paths.add(`${where}.${property.name}`);
      declaredPaths(typeOf(property), `${where}.${property.name}`, context, paths, seen);
    }
  }
  return paths;
}

describe('the declarations, bspconvert.d.ts', () => {
  test('type-check a file that uses every export, and catch a use against them', () => {
    const program = compile({ 'every-export.mts': readFileSync(everyExport, 'utf8') });
    assert.deepEqual(ts.getPreEmitDiagnostics(program).map(diagnosticText), []);

    // Each line misuses the package once; each must be an error of its own line.
    const misuses = [
      "const name: number | undefined = (await convert(new Uint8Array(0))).outputName;",
      "await convert('not bytes');",
      "await convert(new Uint8Array(0), { onProgress: (progress) => progress.slot });",
      "const taken: string = await isWorldFileName('level.bsp');",
      "const kind: number = new BspconvertError().kind;",
      "const count: string = (await inspect(new ArrayBuffer(0))).blocks[0].vertices;",
      "await exportGltfReport(new Uint8Array(0), {});",
      "const bogus = (await outputNames('x')).glb;",
      "const nothing = version(1);",
      "await importGltf(new Uint8Array(0));",
      "await convert(new Uint8Array(0), { threads: '2' });",
      "await importGltf(new Uint8Array(0), new Uint8Array(0), { threads: true });",
      "const slot: string = (await importGltf(new Uint8Array(0), new ArrayBuffer(0))).replacedBlocks[0].slot;",
    ];
    const misuse = "import { BspconvertError, convert, exportGltfReport, importGltf, inspect, isWorldFileName, outputNames, version } from 'bspconvert';\n" +
      misuses.join('\n') + '\n';
    const wrong = compile({ 'misuse.mts': misuse });
    const lines = ts.getPreEmitDiagnostics(wrong).map((diagnostic) =>
      diagnostic.file.getLineAndCharacterOfPosition(diagnostic.start).line);
    assert.deepEqual([...new Set(lines)].sort((a, b) => a - b), misuses.map((_, index) => index + 1),
                     ts.getPreEmitDiagnostics(wrong).map(diagnosticText).join('\n'));
  });

  test('the file that uses every export imports every one, types and values', () => {
    const { exports } = declarations();
    const source = ts.createSourceFile(everyExport, readFileSync(everyExport, 'utf8'), ts.ScriptTarget.ES2022);
    const imported = source.statements.filter(ts.isImportDeclaration)
      .filter((statement) => statement.moduleSpecifier.text === 'bspconvert')
      .flatMap((statement) => statement.importClause.namedBindings.elements.map((element) => element.name.text));
    assert.deepEqual(imported.sort(), [...exports.keys()].sort());
  });

  test('the module exports exactly the values declared, functions and the error class', async () => {
    const { exports } = declarations();
    const module = await import(pathToFileURL(join(packageDir, 'bspconvert.mjs')));
    const values = [...exports].filter(([, symbol]) => symbol.flags & ts.SymbolFlags.Value).map(([name]) => name);
    assert.deepEqual(Object.keys(module).sort(), values.sort());
    for (const name of values) {
      const symbol = exports.get(name);
      assert.equal(typeof module[name], 'function', name);
      if (symbol.flags & ts.SymbolFlags.Class) assert.ok(module[name].prototype instanceof Error, `${name} is an Error`);
    }
  });

  test('what each function gives is what is declared, field by field', async () => {
    const context = declarations();
    const { checker, exports, resultOf } = context;
    const module = await import(pathToFileURL(join(packageDir, 'bspconvert.mjs')));
    const progressType = checker.getDeclaredTypeOfSymbol(exports.get('Progress'));
    const errorType = checker.getDeclaredTypeOfSymbol(exports.get('BspconvertError'));
    // [declared type, its name in the messages, what the module gave]
    const given = [];
    for (const name of names) {
      const bytes = readFileSync(join(worldsDir, name));
      const progress = [];
      const attempts = [
        ['convert', () => module.convert(bytes, { name, onProgress: (told) => progress.push(told) })],
        ['convert', () => module.convert(bytes)],
        ['inspect', () => module.inspect(bytes)],
        ['exportGltfReport', () => module.exportGltfReport(bytes)],
        ['exportGltf', () => module.exportGltf(bytes)],
        // The world's own export put back (its export's error when it has none).
        ['importGltf', async () => module.importGltf(bytes, await module.exportGltf(bytes),
                                                     { name, onProgress: (told) => progress.push(told) })],
      ];
      for (const [call, attempt] of attempts) {
        try {
          given.push([resultOf(call), `${call}(${name})`, await attempt()]);
        } catch (error) {
          if (!(error instanceof module.BspconvertError)) throw error;
          given.push([errorType, `the error of ${call}(${name})`, error]);
        }
      }
      for (const [index, told] of progress.entries()) given.push([progressType, `progress ${index} of ${name}`, told]);
    }
    for (const name of ['maps/Level.BSP', 'Ünïcode Level.Bsp']) given.push([resultOf('outputNames'), `outputNames(${name})`, await module.outputNames(name)]);
    for (const name of ['level.bsp', 'level_pc.bsp']) given.push([resultOf('isWorldFileName'), `isWorldFileName(${name})`, await module.isWorldFileName(name)]);
    given.push([resultOf('version'), 'version()', module.version()]);

    for (const [type, where, value] of given) assert.deepEqual(mismatches(value, type, where, context), [], where);

    // Each declared field is given by at least one of these calls (Error's own optional fields
    // aside), so that the declarations keep no field that the module has stopped giving.
    const seen = new Set();
    const declared = new Set();
    const label = (type) => checker.typeToString(type);
    for (const [type, , value] of given) {
      givenPaths(value, type, label(type), context, seen);
      declaredPaths(type, label(type), context, declared);
    }
    const inherited = new Set([`${label(errorType)}.stack`, `${label(errorType)}.cause`]);
    assert.deepEqual([...declared].filter((path) => !seen.has(path) && !inherited.has(path)).sort(), []);
    // The walk reaches into the results' nested objects and unions.
    for (const path of ['Conversion.worldBytes', 'WorldInfo.blocks[].error', 'GltfReport.warnings', 'BspconvertError.kind',
                        'GltfImport.replacedBlocks[].triangles', 'GltfImport.worldBytes'])
      assert.ok(declared.has(path) && seen.has(path), path);
  });
});

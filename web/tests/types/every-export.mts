// Every export of the package, used as bspconvert.d.ts declares it: declarations.test.mjs
// type-checks this file against the built package and holds its imports against the package's
// exports. It is never run.
import {
  BspconvertError, convert, exportGltf, exportGltfReport, importGltf, inspect, isWorldFileName, outputNames,
  version, type BlockInfo, type Conversion, type ConvertOptions, type FileBytes, type GltfImport, type GltfReport,
  type Progress, type Remark, type ReplacedBlock, type WorldInfo,
} from 'bspconvert';

export async function useEveryExport(bytes: FileBytes): Promise<string[]> {
  const lines: string[] = [];
  const told: Progress[] = [];
  const options: ConvertOptions = { name: 'maps/Level.BSP', onProgress: (progress) => { told.push(progress); }, threads: 2 };
  const converted: Conversion = await convert(bytes, options);
  const output: Uint8Array = converted.output;
  const outputName: string | undefined = converted.outputName;
  const warnings: string[] = converted.warnings;
  const remarks: Remark[] = converted.remarks;
  const container: boolean = converted.inputWasContainer;
  const counts: number[] = [converted.blocksConverted, converted.slotsSkipped, converted.worldBytes];
  for (const progress of told) {
    if (progress.stage === 'converting') counts.push(progress.percent, progress.slot, progress.slotCount);
    else counts.push(progress.percent);
  }
  lines.push(`${outputName ?? '-'} ${output.length} ${warnings.join(',')} ${container} ${counts.join(',')}`);
  for (const remark of remarks) lines.push(`${remark.word}: ${remark.text}`);

  const info: WorldInfo = await inspect(new Uint8Array(output).buffer);
  const blocks: BlockInfo[] = info.blocks;
  for (const block of blocks) {
    const form: 'ps2' | 'pc' = block.form;
    const sizes: (number | undefined)[] = [block.materials, block.vertices, block.triangles];
    const error: string | undefined = block.error;
    lines.push(`${block.offset} ${block.slots.join(',')} ${form} ${sizes.join(',')} ${error ?? ''}`);
  }
  const infoCounts: number[] = [info.worldBytes, info.entryCount, info.tableOffset, info.ps2Blocks, info.pcBlocks,
                                info.otherEntries, info.entriesPastEnd, info.vertices, info.triangles];
  lines.push(`${info.container} ${infoCounts.join(',')}`);

  const glb: Uint8Array = await exportGltf(new DataView(output.buffer));
  const report: GltfReport = await exportGltfReport(new Uint8Array(glb.length));
  const reportGlb: Uint8Array = report.glb;
  const reportWarnings: string[] = report.warnings;
  lines.push(`${reportGlb.length} ${report.meshes} ${report.vertices} ${report.triangles} ${reportWarnings.length}`);

  const imported: GltfImport = await importGltf(bytes, reportGlb, options);
  const edited: Conversion = imported;
  const replaced: ReplacedBlock[] = imported.replacedBlocks;
  for (const block of replaced) lines.push(`${block.slot} ${block.offset} ${block.vertices} ${block.triangles}`);
  lines.push(`${edited.outputName ?? '-'} ${edited.output.length}`);

  const names: { converted: string; gltf: string } = await outputNames('Level.BSP');
  const taken: boolean = await isWorldFileName(names.converted);
  const programVersion: string = version();
  lines.push(`${names.gltf} ${taken} ${programVersion}`);

  try {
    await convert(new ArrayBuffer(0));
  } catch (error) {
    if (!(error instanceof BspconvertError)) throw error;
    const failure: Error = error;
    const kind: string = error.kind;
    lines.push(`${kind}: ${failure.message}`);
  }
  return lines;
}

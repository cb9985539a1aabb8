// An instance of the engine's module (`createCore`, emscripten's factory) on WebAssembly that is
// compiled already (`wasmModule`, a WebAssembly.Module): what the package, the page's conversion
// worker and each compression worker make from the one module compiled once. Nothing is fetched.
export function instantiateCompiled(createCore, wasmModule) {
  return new Promise((resolve, reject) => {
    createCore({
      locateFile: (file) => file, // the module is given: nothing is looked for
      instantiateWasm(imports, receiveInstance) {
        WebAssembly.instantiate(wasmModule, imports).then((instance) => receiveInstance(instance, wasmModule), reject);
        return {};
      },
    }).then(resolve, reject);
  });
}

// The page's compression workers, one pool for every conversion of the page: started at the first
// conversion that asks for them, each on the module that the page compiled once, and kept while
// the page is open, so that a world's chunks find them running (a worker that a conversion started
// itself could not begin before that conversion's one long call had ended). Each conversion's
// worker is given a port to each of them (a MessageChannel of its own), through which its chunks
// go and come back without the page's thread; two worlds converted at once share the workers,
// which take the chunks in the order they come.
//
// A compression worker that stops (it failed, or ran out of memory) is told to each conversion
// connected to it, as the failure of that worker, and a new one is started for the next.

// `workerUrl` starts a worker of the conversions' script (told { type: 'deflate', wasmModule },
// then { type: 'port', port, id } for each conversion and { type: 'unport', id } once it has
// ended); `compiled` is the promise of the compiled module; `count` the workers, 1 or fewer for
// none.
export function createCompressors(workerUrl, compiled, count) {
  const running = []; // { worker, told: Set of functions told of its stopping }
  let nextPort = 1; // the id of a conversion's port in a compression worker

  function start(wasmModule) {
    const entry = { worker: new Worker(workerUrl), told: new Set() };
    entry.worker.onerror = (event) => {
      event.preventDefault();
      const at = running.indexOf(entry);
      if (at >= 0) running.splice(at, 1);
      entry.worker.terminate();
      for (const tell of entry.told) tell(event.message || 'it stopped');
    };
    entry.worker.postMessage({ type: 'deflate', wasmModule });
    return entry;
  }

  return {
    // Ports for one conversion, and `release()` once it has ended; `onStopped(index, message)`
    // is told when the worker behind ports[index] stops before that.
    async connect(onStopped) {
      if (count <= 1) return { ports: [], release() {} };
      const wasmModule = await compiled;
      try {
        while (running.length < count) running.push(start(wasmModule));
      } catch {
        // Fewer workers than asked for (none, where a worker cannot be started): the conversion's
        // own thread compresses what they cannot take.
      }
      const connected = running.map((entry, index) => {
        const { port1, port2 } = new MessageChannel();
        const id = nextPort++;
        entry.worker.postMessage({ type: 'port', port: port1, id }, [port1]);
        const tell = (message) => onStopped(index, message);
        entry.told.add(tell);
        return { entry, tell, id, port: port2 };
      });
      return {
        ports: connected.map(({ port }) => port),
        // The worker's end of each port is closed: nothing is left of the conversion in them.
        release() {
          for (const { entry, tell, id } of connected) {
            entry.told.delete(tell);
            if (running.includes(entry)) entry.worker.postMessage({ type: 'unport', id });
          }
        },
      };
    },
  };
}

// The page's side of the engine's worker (engine-worker.js): one request at a time, answered
// by a promise; a run's events and saved workbooks go to the callbacks given with it.

export class Engine {
  constructor() {
    this.worker = new Worker("engine-worker.js");
    this.pending = new Map();
    this.next = 1;
    this.worker.onmessage = (message) => this.receive(message.data);
    this.worker.onerror = (e) => {
      for (const request of this.pending.values()) request.reject(new Error(e.message || "The engine failed to load."));
      this.pending.clear();
    };
  }

  ask(request, callbacks = {}) {
    const id = this.next++;
    return new Promise((resolve, reject) => {
      this.pending.set(id, {resolve, reject, ...callbacks});
      this.worker.postMessage({...request, id});
    });
  }

  receive(answer) {
    const request = this.pending.get(answer.id);
    if (!request) return;
    if (answer.batch !== undefined) {
      for (const part of answer.batch) this.receive({...part, id: answer.id});
    } else if (answer.saved !== undefined) {
      request.onSaved?.(answer.saved, answer.parts);
    } else if (answer.event !== undefined) {
      request.onEvent?.(answer.event, answer.text);
    } else {
      this.pending.delete(answer.id);
      if (answer.failure !== undefined) request.reject(new Error(answer.failure));
      else request.resolve(answer);
    }
  }

  async about() {
    return (await this.ask({type: "about"})).about;
  }

  async readSettings(file) {
    return (await this.ask({type: "settings", file})).settings;
  }

  // mode: "run", "dry-run" or "list".
  run(request, callbacks) {
    return this.ask({type: "run", ...request}, callbacks);
  }
}

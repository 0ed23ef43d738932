// The base of the processors the page lends out and takes back (see
// `lendWorklet`): 'idle' rests one (it answers silence and lets go of its
// state through `reset`) and 'start' sets it working again. Any other message
// goes to `message`.
export class LentProcessor extends AudioWorkletProcessor {
  constructor() {
    super();
    this.idle = false;
    this.port.onmessage = (event) => {
      if (event.data === 'idle') {
        this.idle = true;
        this.reset();
      } else if (event.data === 'start') {
        this.idle = false;
      } else {
        this.message(event.data);
      }
    };
  }

  /** Starts the processor's state afresh. */
  reset() {}

  /** A message of the page's other than 'idle' and 'start'. */
  message(_data) {}

  /** While at rest: silent outputs; true keeps the processor (the engine asks it each render quantum). */
  rest(outputs) {
    for (const output of outputs) for (const channel of output) channel.fill(0);
    return true;
  }
}

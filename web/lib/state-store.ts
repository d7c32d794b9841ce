// A state object that pages subscribe to (a Svelte store): readable from outside, changed only by the methods of
// the class that extends it.
import { writable, type Readable, type Writable } from 'svelte/store';

export class StateStore<T extends object> implements Readable<T> {
	readonly #store: Writable<T>;
	#current: T;

	constructor(initial: T) {
		this.#store = writable(initial);
		this.#current = initial;
	}

	readonly subscribe: Readable<T>['subscribe'] = (run, invalidate) => this.#store.subscribe(run, invalidate);

	/** The state as it is now. */
	get state(): T {
		return this.#current;
	}

	/** Replaces the members in `patch`; every subscriber sees the new state. */
	protected patch(patch: Partial<T>): void {
		this.#current = { ...this.#current, ...patch };
		this.#store.set(this.#current);
	}
}

// The one request limiter of all Webflow traffic: a leaky bucket of 50 units that refills continuously at 50 units
// per minute. A request that finds no unit waits for one; waiting requests are served in the order they were
// issued, so a long sync is paced rather than refused.

export interface LimiterOptions {
	capacity?: number;
	intervalMs?: number;
	/** The clock, in milliseconds. */
	now?: () => number;
}

interface Waiting {
	cost: number;
	grant: () => void;
}

export class RequestLimiter {
	readonly capacity: number;
	readonly intervalMs: number;
	readonly #now: () => number;
	#units: number;
	/** Time of the last refill or payment; null while the bucket is full. */
	#refillMark: number | null = null;
	readonly #waiting: Waiting[] = [];
	#timer: ReturnType<typeof setTimeout> | null = null;

	constructor({ capacity = 50, intervalMs = 60_000, now = Date.now }: LimiterOptions = {}) {
		this.capacity = capacity;
		this.intervalMs = intervalMs;
		this.#now = now;
		this.#units = capacity;
	}

	/** Units in the bucket now (fractions are normal). */
	get units(): number {
		this.#refill();
		return this.#units;
	}

	/** Requests waiting for units. */
	get waiting(): number {
		return this.#waiting.length;
	}

	/** Resolves once `cost` units are taken, at once when they are there and nobody waits before this request. */
	throttle(cost = 1): Promise<void> {
		return new Promise((grant) => {
			this.#waiting.push({ cost, grant });
			this.#serve();
		});
	}

	#refill(): void {
		if (this.#refillMark === null || this.#units >= this.capacity) return;
		const now = this.#now();
		this.#units += ((now - this.#refillMark) * this.capacity) / this.intervalMs;
		if (this.#units >= this.capacity) {
			this.#units = this.capacity;
			this.#refillMark = null;
		} else {
			this.#refillMark = now;
		}
	}

	#serve(): void {
		this.#refill();
		let head = this.#waiting[0];
		while (head && head.cost <= this.#units) {
			this.#units -= head.cost;
			this.#refillMark ??= this.#now();
			this.#waiting.shift();
			head.grant();
			head = this.#waiting[0];
		}
		if (head && this.#timer === null) {
			const wait = Math.ceil(((head.cost - this.#units) * this.intervalMs) / this.capacity);
			this.#timer = setTimeout(() => {
				this.#timer = null;
				this.#serve();
			}, Math.max(wait, 1));
		}
	}
}

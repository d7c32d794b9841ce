// Module stand-ins for suites whose subject is not the pacing of Webflow requests: a request limiter that never
// binds, and no pause after each page of an item listing. Use them from vi.mock factories:
//   vi.mock('$lib/webflow/limiter', async (original) => (await import('../support/unpaced-webflow')).unboundLimiter(original));
import type * as Limiter from '../../web/lib/webflow/limiter';
import type * as Requests from '../../web/lib/webflow/requests';

export async function unboundLimiter(original: () => Promise<unknown>): Promise<typeof Limiter> {
	const actual = (await original()) as typeof Limiter;
	class UnboundLimiter extends actual.RequestLimiter {
		constructor() {
			super({ capacity: 1_000_000_000 });
		}
	}
	return { ...actual, RequestLimiter: UnboundLimiter };
}

export async function noPagePause(original: () => Promise<unknown>): Promise<typeof Requests> {
	return { ...((await original()) as typeof Requests), sleep: () => Promise.resolve() };
}

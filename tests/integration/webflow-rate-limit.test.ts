// Webflow's per-token rate limit: refused requests are sent again after the Retry-After that Webflow gives.
import { afterAll, beforeAll, expect, it, vi } from 'vitest';
import { WebflowSite } from '$lib/webflow/site';
import { startWorld, type World } from '../support/world';

let world: World;

beforeAll(async () => {
	// The fake's clock moves one tick each time it is read (twice for a request it serves, once for one it refuses),
	// not with the wall clock: the burst's first three requests always share a window, however slow the machine,
	// and the window has passed by the time the refused ones come again.
	let ticks = 0;
	world = await startWorld(undefined, { webflow: { rateLimit: 2, windowMs: 6, now: () => ticks++ } });
});
afterAll(() => world.stop());

it('completes every request of a burst beyond the rate limit, each refused one sent again after waiting', async () => {
	vi.spyOn(console, 'log').mockImplementation(() => {});
	const site = new WebflowSite('wf-token-site-1', 'wf-site-1');

	const answers = await Promise.all(
		Array.from({ length: 4 }, (_, n) => site.createItem<{ id?: string }>('wf-1-vendors', { name: `V${n}`, slug: `v-${n}` }, 'cms-en'))
	);

	expect(answers.every((answer) => typeof answer.id === 'string')).toBe(true);
	expect(world.fakes.items('wf-1-vendors')).toHaveLength(4);
	// At least one creation was refused with 429 and sent again.
	expect(world.fakes.requests.length).toBeGreaterThan(4);
});

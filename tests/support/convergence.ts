// The rows of the convergence suites: each sets a fault or an event up after a first sound run, then audits what
// Webflow holds after the affected run and after the next ordinary one (no "Sync now"). Call `convergence()` once
// at the top of a suite, in place of `syncSuite()`; the suite mocks the limiter and the page pause itself.
import { expect, it } from 'vitest';
import { failureReason } from '../../web/lib/sync/refusals';
import type { WebflowSite } from '../../web/lib/webflow/site';
import { PRODUCTS, worldProduct, type WorldOptions } from './catalogue-world';
import { SMALL, syncSuite } from './sync-suite';
import { SOUND, type Holdings } from './webflow-audit';

export interface Row {
	name: string;
	/** The world of the row, when it is not the small one. */
	world?: WorldOptions;
	/** Changes the shop or Webflow, or sets a fault up, after a first sound run. */
	event(site: WebflowSite): void | Promise<void>;
	/** Done while the affected run is under way. */
	during?(): Promise<void>;
	/** The affected run, when it is not one ordinary run with a fresh shop client; resolves with its failure. */
	affected?(site: WebflowSite): Promise<unknown>;
	/** The affected run is "Sync now". */
	force?: boolean;
	/** How the affected run ends: its failure, or undefined when it completes. */
	fails?: RegExp;
	/** What Webflow holds after the affected run (never a duplicate or a split item). */
	after?: Partial<Holdings>;
	/** What lasts after the next ordinary run, beyond a sound Webflow. */
	lasting?: Partial<Holdings>;
	/** The writes the next ordinary run may send at most. */
	nextWrites?: number;
}

export const LANGUAGES = ['EN', 'FR'];
export const creations = (collection: string) => new RegExp(`^/v2/collections/${collection}/items/(live|bulk)$`);
export const productWrite = new RegExp(`^/v2/collections/${PRODUCTS}/items`);
export const productCreation = creations(PRODUCTS);
export const later = (minutes = 1) => new Date(Date.now() + minutes * 60_000).toISOString();

export function convergence() {
	const suite = syncSuite();
	const { open, run, world, shop, audit } = suite;
	/** Done once the affected run has ended, before the next one. */
	const lifts: (() => void)[] = [];

	/** Webflow's writes (POST and PATCH) recorded so far. */
	const writes = () =>
		world().fakes.requests.filter((r) => r.host === 'webflow.localhost' && (r.method === 'POST' || r.method === 'PATCH'))
			.length;

	/** A new product of the shop, with the given vendor and collections. */
	function addProduct(n: number, change: { vendor?: string; collections?: string[] } = {}) {
		const product = { ...worldProduct(n, SMALL), ...change, updatedAt: later(-1) };
		shop().products!.push(product);
		return product;
	}

	function changePrice(product: ReturnType<typeof addProduct>, amount: string, updatedAt = later()) {
		product.variants![0]!.price = { amount, currencyCode: 'EUR' };
		product.updatedAt = updatedAt;
	}

	/** A run whose failure is returned; undefined when it completes. */
	function attemptOrRun(site: WebflowSite, force: boolean): Promise<unknown> {
		return run(site, force).then(
			() => undefined,
			(error: unknown) => error ?? new Error('failed without a reason')
		);
	}

	/** One test per row. */
	function check(rows: Row[]): void {
		it.each(rows)('after $name', async (row) => {
			const site = await open(row.world);
			await run(site);
			lifts.splice(0);
			await row.event(site);

			const affected = row.affected ? row.affected(site) : attemptOrRun(site, row.force ?? false);
			await row.during?.();
			const error = await affected;
			for (const lift of lifts) lift();
			world().fakes.clearFaults();
			if (row.fails) expect(failureReason(error)).toMatch(row.fails);
			else expect(error).toBeUndefined();
			expect(await audit(site)).toMatchObject({ duplicated: 0, split: 0, ...row.after });

			const sent = writes();
			await attemptOrRun(site, false);
			expect(await audit(site)).toMatchObject({ ...SOUND, ...row.lasting });
			if (row.nextWrites !== undefined) expect(writes() - sent).toBeLessThanOrEqual(row.nextWrites);
		});
	}

	return { ...suite, lifts, writes, addProduct, changePrice, check };
}

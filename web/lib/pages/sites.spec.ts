import { afterEach, describe, expect, it, vi } from 'vitest';
import type { SiteRecord } from '$lib/shop/site-records';
import type { WebflowSite } from '$lib/webflow/site';
import {
	blankCardsFor,
	loadSiteCards,
	loadsAgainOnReturn,
	pagesOf,
	setAutoSyncSwitch,
	switchedOnCount,
	type SiteCard,
	type SitesSteps
} from './sites';

interface FakeWorld {
	/** Tokens in the cache and in the shop, by site id. */
	cached?: Record<string, string>;
	shop?: Record<string, string>;
	/** Site files, by site id. */
	files?: Record<string, Record<string, unknown>>;
}

const COMPLETE = { product: { id: 'p' }, vendor: { id: 'v' }, collection: { id: 'c' } };

function world({ cached = {}, shop = {}, files = {} }: FakeWorld, sites: SiteRecord[]) {
	const log: string[] = [];
	const makeSite = (token: string, siteId: string) => {
		const file = (files[siteId] ??= {});
		return {
			token,
			siteId,
			fileKVStore: {
				get: async (key: string) => file[key],
				set: async (key: string, value: unknown) => {
					log.push(`set ${siteId} ${key}=${String(value)}`);
					file[key] = value;
				}
			},
			hasCompleteSettings: async () => {
				const settings = file.collection_settings as typeof COMPLETE | undefined;
				return !!settings && settings.product.id !== '' && settings.vendor.id !== '' && settings.collection.id !== '';
			}
		} as unknown as WebflowSite;
	};
	const steps: SitesSteps = {
		account: new AbortController().signal,
		loadSites: async () => sites,
		async getCachedWebflowSite(siteId) {
			log.push(`cache ${siteId}`);
			return cached[siteId] ? makeSite(cached[siteId], siteId) : null;
		},
		async fetchSiteToken(siteId) {
			log.push(`lookup ${siteId}`);
			return shop[siteId] ?? null;
		},
		async saveSiteToken(siteId, token) {
			log.push(`save ${siteId}`);
			cached[siteId] = token;
		},
		makeSite,
		makeAutoSync: (shopToken, shopStore, wfSite, name) => ({ shopToken, shopStore, wfSite, name, enableAutoSync: async () => {} })
	};
	return { steps, log };
}

const record = (n: number): SiteRecord => ({
	project_id: `wf-${n}`,
	name: `Site ${n}`,
	shopify_domain: 'shop',
	shopify_token: 'shop-token'
});

describe('loading the sites page', () => {
	afterEach(() => {
		vi.restoreAllMocks();
	});

	it('gives each site a client and, with complete settings, a controller and its switch', async () => {
		const sites = [record(1), record(2), record(3), record(4)];
		const { steps, log } = world(
			{
				cached: { 'wf-1': 'cached-1' },
				shop: { 'wf-2': 'shop-2', 'wf-3': 'shop-3' },
				files: { 'wf-1': { collection_settings: COMPLETE, isAutoSyncEnabled: false }, 'wf-2': { collection_settings: COMPLETE } }
			},
			sites
		);

		const cards = await loadSiteCards(steps);

		expect(cards).toBe(sites);
		expect(cards.map((c) => [c.wfSite?.token ?? null, c.canBeAutosynced ?? false, c.isAutoSyncEnabled ?? null])).toEqual([
			['cached-1', true, false],
			['shop-2', true, true],
			['shop-3', false, null],
			[null, false, null]
		]);
		expect(cards[1]!.autoSyncStore).toMatchObject({ shopToken: 'shop-token', shopStore: 'shop', name: 'Site 2', wfSite: cards[1]!.wfSite });
		// One site after the other; the shop is asked only without a cached token, and a found token is cached.
		expect(log).toEqual(['cache wf-1', 'cache wf-2', 'lookup wf-2', 'save wf-2', 'cache wf-3', 'lookup wf-3', 'save wf-3', 'cache wf-4', 'lookup wf-4']);
	});

	it('fails without a list (no valid sign-in)', async () => {
		const { steps } = world({}, []);
		steps.loadSites = async () => null;

		await expect(loadSiteCards(steps)).rejects.toThrow();
	});

	it('stops at a failing lookup; the sites before it keep what they got', async () => {
		const sites = [record(1), record(2), record(3)];
		const { steps } = world({ shop: { 'wf-1': 'shop-1', 'wf-3': 'shop-3' } }, sites);
		steps.fetchSiteToken = async (siteId) => {
			if (siteId === 'wf-2') throw new Error('account shop out of reach');
			return `token of ${siteId}`;
		};

		await expect(loadSiteCards(steps)).rejects.toThrow('out of reach');
		expect(sites.map((site) => site.wfSite?.token ?? null)).toEqual(['token of wf-1', null, null]);
	});

	it.each(['getCachedWebflowSite', 'fetchSiteToken'] as const)(
		'stores nothing once "Log out" came while %s was waited for: no token cached, no client, no controller',
		async (held) => {
			const sites: SiteCard[] = [record(1), record(2)];
			const { steps, log } = world(
				{ shop: { 'wf-1': 'shop-1', 'wf-2': 'shop-2' }, files: { 'wf-1': { collection_settings: COMPLETE } } },
				sites
			);
			const account = new AbortController();
			steps.account = account.signal;
			let answer = () => {};
			let reached = () => {};
			const waiting = new Promise<void>((done) => (reached = done));
			const asked = steps[held];
			// Only the first site's step is held.
			steps[held] = async (siteId: string) => {
				if (siteId === 'wf-1') {
					const held = new Promise<void>((done) => (answer = done));
					reached();
					await held;
				}
				return asked(siteId) as never;
			};

			const loading = loadSiteCards(steps);
			await waiting;
			account.abort();
			answer();

			await expect(loading).rejects.toThrow();
			expect(log.filter((line) => line.startsWith('save') || line.endsWith('wf-2'))).toEqual([]);
			expect(sites.map((site) => [site.wfSite ?? null, site.autoSyncStore ?? null])).toEqual([
				[null, null],
				[null, null]
			]);
		}
	);

	it("hands the account's signal to the token cache, which asks it again when the write's turn comes", async () => {
		const { steps } = world({ shop: { 'wf-1': 'shop-1' } }, [record(1)]);
		const saves: unknown[][] = [];
		steps.saveSiteToken = async (...args) => void saves.push(args);

		await loadSiteCards(steps);

		expect(saves).toEqual([['wf-1', 'shop-1', steps.account]]);
	});

	it('keeps the controllers the records have when the page loads again', async () => {
		const sites: SiteCard[] = [record(1)];
		const { steps } = world({ cached: { 'wf-1': 'a' }, files: { 'wf-1': { collection_settings: COMPLETE } } }, sites);
		await loadSiteCards(steps);
		const first = sites[0]!.autoSyncStore;

		await loadSiteCards(steps);

		expect(first).toBeDefined();
		expect(sites[0]!.autoSyncStore).toBe(first);
	});

	it('follows a switch at once and writes it to the site file without waiting', async () => {
		const sites: SiteCard[] = [record(1), record(2)];
		const { steps, log } = world({ cached: { 'wf-1': 'a', 'wf-2': 'b' }, files: { 'wf-1': { collection_settings: COMPLETE }, 'wf-2': { collection_settings: COMPLETE } } }, sites);
		await loadSiteCards(steps);
		expect(switchedOnCount(sites)).toBe(2);

		setAutoSyncSwitch(sites[0]!, false);

		expect(switchedOnCount(sites)).toBe(1);
		await vi.waitFor(() => expect(log).toContain('set wf-1 isAutoSyncEnabled=false'));
	});

	it('reports a failed switch write on the console only', async () => {
		const errors = vi.spyOn(console, 'error').mockImplementation(() => {});
		const card: SiteCard = {
			...record(1),
			isAutoSyncEnabled: true,
			wfSite: { fileKVStore: { set: () => Promise.reject(new Error('disk full')) } } as unknown as WebflowSite
		};

		setAutoSyncSwitch(card, false);

		expect(card.isAutoSyncEnabled).toBe(false);
		await vi.waitFor(() => expect(errors).toHaveBeenCalledWith(new Error('disk full')));
	});
});

describe('the grid pages', () => {
	it.each([
		[0, [], []],
		[6, [6], [0]],
		[7, [6, 1], [0, 5]],
		[13, [6, 6, 1], [0, 0, 5]]
	])('%i sites make pages of %o with %o blank cards', (count, sizes, blanks) => {
		const pages = pagesOf(Array.from({ length: count }, (_, i) => i));

		expect(pages.map((page) => page.length)).toEqual(sizes);
		expect(pages.map(blankCardsFor)).toEqual(blanks);
		expect(pages.flat()).toEqual(Array.from({ length: count }, (_, i) => i));
	});

	it.each([
		['the load failed', 'failed', 0, true],
		['the account has no sites', 'shown', 0, true],
		['sites are shown', 'shown', 3, false],
		['the sites are loading', 'loading', 0, false]
	] as const)('loads the sites again on a return by the logo when %s', (_name, phase, count, again) => {
		expect(loadsAgainOnReturn(phase, count)).toBe(again);
	});
});

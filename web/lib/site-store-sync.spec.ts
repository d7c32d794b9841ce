import { get } from 'svelte/store';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { endAccountWork } from '$lib/shop/sign-out';
import { RefusedWritesError } from '$lib/sync/refusals';
import { TokenRefusedError } from '$lib/webflow/refused-token';
import type { SiteStoreDeps } from './site-store';
import { fakeSite, makeStore, settingsWith } from './site-store.fixtures';

describe('the site settings store', () => {
	beforeEach(() => {
		vi.spyOn(console, 'error').mockImplementation(() => {});
	});
	afterEach(() => {
		vi.restoreAllMocks();
	});

	describe('syncing now', () => {
		const complete = () => ({ stored: { collection_settings: settingsWith({ product: 'p', vendor: 'v', collection: 'c' }) } });

		it('shows each progress text, forces the import, and leaves the Loader only after the hold', async () => {
			let release!: () => void;
			const shown: string[] = [];
			const syncSite = vi.fn<SiteStoreDeps['syncSite']>(async (_site, _shop, progress) => {
				progress('Loading Shopify data...');
				progress('Synced!');
				return {};
			});
			const wait = vi.fn(() => new Promise<void>((done) => (release = done)));
			const store = makeStore({ syncSite, wait });
			const { site } = fakeSite('s1', complete());
			store.setStorefront('token', 'shop');
			await store.init(site);
			store.subscribe((state) => state.processing && shown.push(state.process));

			const running = store.sync();
			await vi.waitFor(() => expect(wait).toHaveBeenCalledWith(3000));
			expect(get(store)).toMatchObject({ processing: true, process: 'Synced!' });
			release();
			await running;

			expect(shown).toContain('Loading Shopify data...');
			expect(syncSite).toHaveBeenCalledWith(site, store.state.storefront, expect.any(Function), true, expect.any(AbortSignal));
			expect(store.state.processing).toBe(false);
		});

		it('leaves the Loader at once when the sync fails, says so, and clears that when tried again', async () => {
			let outcome: Promise<unknown> = Promise.reject(new Error('limiter overflow'));
			const store = makeStore({ syncSite: () => outcome });
			store.setStorefront('token', 'shop');
			await store.init(fakeSite('s1', complete()).site);

			await store.sync();
			expect(store.state).toMatchObject({ processing: false, syncError: 'Sync failed: limiter overflow. Try again' });
			expect(console.error).toHaveBeenCalledWith(new Error('limiter overflow'));

			outcome = new Promise(() => {});
			void store.sync();
			expect(store.state).toMatchObject({ processing: true, syncError: '' });
		});

		it("keeps a failed sync's notice with its site: the same site shows it again, another site does not", async () => {
			const store = makeStore({ syncSite: () => Promise.reject(new Error('connection reset')) });
			store.setStorefront('token', 'shop');
			const failed = fakeSite('s1', complete());
			await store.init(failed.site);
			await store.sync();

			await store.init(fakeSite('s1', complete()).site);
			expect(store.state.syncError).toBe('Sync failed: connection reset. Try again');

			await store.init(fakeSite('s2', complete()).site);
			expect(store.state).toMatchObject({ syncError: '', completeSettings: true, processing: false });
		});

		it("shows a running sync's progress again when its site is opened again after another", async () => {
			let progress!: (text: string) => void;
			let finish!: () => void;
			const store = makeStore({
				syncSite: (_site, _shop, report) => {
					progress = report;
					return new Promise((done) => (finish = () => done({})));
				}
			});
			store.setStorefront('token', 'shop');
			await store.init(fakeSite('s1', complete()).site);
			const running = store.sync();
			progress('Creating product Lamp');

			await store.init(fakeSite('s2', complete()).site);
			expect(store.state.processing).toBe(false);
			progress('Creating product Chair');
			await store.init(fakeSite('s1', complete()).site);

			expect(store.state).toMatchObject({ processing: true, process: 'Creating product Chair' });
			progress('Synced!');
			expect(store.state.process).toBe('Synced!');
			finish();
			await running;
			expect(store.state.processing).toBe(false);
		});

		it('signing out ends a running sync and forgets the site: it is taken up afresh when opened again', async () => {
			const ended: AbortSignal[] = [];
			const store = makeStore({
				syncSite: (_site, _shop, _progress, _force, signal) =>
					new Promise((_done, fail) => {
						ended.push(signal);
						signal.addEventListener('abort', () => fail(new Error('the sync was ended')));
					})
			});
			store.setStorefront('token', 'shop');
			await store.init(fakeSite('s1', complete()).site);
			const running = store.sync();

			endAccountWork();
			await running;

			expect(ended.map((signal) => signal.aborted)).toEqual([true]);
			expect(store.state).toMatchObject({ wfSite: undefined, storefront: undefined, processing: false, syncError: '' });
			const again = fakeSite('s1', complete());
			await store.init(again.site);
			expect(store.state).toMatchObject({ wfSite: again.site, completeSettings: true, processing: false });
		});

		it.each([
			[
				'how many writes Webflow refused, and why the first',
				new RefusedWritesError(16, 'Validation Error', { product: 0, collection: 0, vendor: 0 }),
				'Sync failed: Webflow refused 16 writes; the first: Validation Error'
			],
			[
				'that Webflow refused the token, and how to mend it',
				new TokenRefusedError({ code: 'not_authorized', message: 'Request not authorized' }),
				"Sync failed: Webflow refused the site's token (Request not authorized); reauthorize the site from the dashboard"
			],
			[
				'what Webflow answered',
				new Error('Webflow answered with "Bad Gateway" (status 502)'),
				'Sync failed: Webflow answered with "Bad Gateway" (status 502). Try again'
			],
			[
				"the host's reason for a request that failed",
				'"error sending request: connection closed before message completed"',
				'Sync failed: error sending request: connection closed before message completed. Try again'
			],
			[
				'that the site file could not be saved',
				new Error('The site file could not be saved: No space left on device.'),
				'Sync failed: The site file could not be saved: No space left on device. Try again'
			]
		])('says %s, when that ended the sync', async (_name, failure, text) => {
			const store = makeStore({ syncSite: () => Promise.reject(failure) });
			store.setStorefront('token', 'shop');
			await store.init(fakeSite('s1', complete()).site);

			await store.sync();

			expect(store.state).toMatchObject({ processing: false, syncError: text });
		});
	});
});

// The site settings store behind the site page: the Webflow client of the site on screen, the client of its shop,
// its collection settings as the wizard edits them, its Webflow collections, and the panel's progress. One instance,
// `siteStore`, lasts for the whole run, so a site that is left and opened again shows the state it was left in (a
// running sync's progress included). It is the only writer of a site's `collection_settings`.
import { CatalogueClient } from '$lib/shop/catalogue-client';
import {
	emptyCollectionSettings,
	isComplete,
	type CollectionKind,
	type CollectionSettings,
	type FieldMapping
} from '$lib/store/collection-settings';
import { StateStore } from '$lib/state-store';
import { progressText, type Progress } from '$lib/sync/progress';
import { failureReason, RefusedWritesError } from '$lib/sync/refusals';
import { syncSite } from '$lib/sync/sync-site';
import type { WebflowCollection, WebflowField } from '$lib/webflow/schema';
import { TokenRefusedError } from '$lib/webflow/refused-token';
import { sleep } from '$lib/webflow/requests';
import { isRefusedToken, type WebflowSite } from '$lib/webflow/site';
import { onSignOut } from '$lib/shop/sign-out';
import { wizardText } from '$lib/pages/wizard';

export const SETTINGS_KEY = 'collection_settings';
export const FORCE_IMPORT_KEY = 'forceImportNext';

export const siteStoreText = {
	checkingSettings: 'Checking Collection settings..',
	invalidToken: 'Token is invalid, connect your site again',
	unreachable: 'Could not reach Webflow, try again',
	openFailed: 'Could not open the site, try again',
	notListed: wizardText.noCollections,
	/** A failed "Sync now": its reason as the auto-sync notification gives it, then the way on. */
	syncFailed: (error: unknown) => {
		const said = progressText.failed(failureReason(error));
		// Refused writes and a refused token need a change in Webflow or on the dashboard first: trying again alone
		// fails the same way.
		if (error instanceof RefusedWritesError || error instanceof TokenRefusedError) return said;
		return `${said.replace(/\.$/, '')}. Try again`;
	}
} as const;

/** How long "Synced!" stays on screen after a manual sync. */
export const SYNCED_HOLD_MS = 3000;

export interface SiteStoreState {
	/** The panel shows the Loader with `process` instead of its content. */
	processing: boolean;
	/** The site's name, used to name auto-sync. */
	projectName?: string;
	/** The Loader's message. */
	process: string;
	/** The Webflow client of the site the store holds. */
	wfSite?: WebflowSite;
	settings: CollectionSettings;
	/** The site's Webflow collections, in Webflow's order; the wizard's selects offer them. */
	collections: WebflowCollection[];
	/** All three collection ids of `settings` are set. */
	completeSettings: boolean;
	/** When set, the panel shows it instead of anything else: with "Dashboard", or "Try again" when `retry`. */
	error: string;
	/** The error is a failed request, not a refused token: taking the site up again may succeed. */
	retry: boolean;
	/** Webflow answered the listing without collections (an error answer): the wizard has nothing to offer. */
	collectionsRefused: boolean;
	/** The collections of the site held have been listed (since it was taken up, or since the last reset). */
	collectionsListed: boolean;
	/** The client of the site's shop, used by "Sync now" and "Enable Auto Sync". */
	storefront?: CatalogueClient;
	/** Why the last manual sync of the site held did not finish; cleared when the next one starts or another site is taken up. */
	syncError: string;
}

export interface SiteStoreDeps {
	makeStorefront(token: string, store: string): CatalogueClient;
	syncSite(
		wfSite: WebflowSite,
		storefront: CatalogueClient,
		progress: Progress,
		force: boolean,
		signal: AbortSignal
	): Promise<unknown>;
	/** Resolves after `ms` milliseconds. */
	wait(ms: number): Promise<void>;
}

/** Nothing of any site: the store before the first site, and after sign-out. */
const noSite = (): SiteStoreState => ({
	processing: false,
	process: '',
	settings: emptyCollectionSettings(),
	collections: [],
	collectionsListed: false,
	completeSettings: false,
	error: '',
	retry: false,
	collectionsRefused: false,
	syncError: ''
});

/** No collections offered: those of the site held are not (or no longer) known. */
const unlisted = (): Partial<SiteStoreState> => ({ collections: [], collectionsListed: false, collectionsRefused: false });

/** A manual sync under way, by site id: its last progress text shows again when its site is opened again. */
interface RunningSync {
	process: string;
}

export class SiteStore extends StateStore<SiteStoreState> {
	readonly #deps: SiteStoreDeps;
	readonly #running = new Map<string, RunningSync>();
	/** What "Try again" repeats: taking the site up, or listing its collections for a reset. */
	#retryStep: 'takeUp' | 'reset' = 'takeUp';

	constructor(deps: SiteStoreDeps) {
		super(noSite());
		this.#deps = deps;
	}

	/** Whether the store still holds `site`: a step that waited must not write into another site's state. */
	#holds(site: WebflowSite): boolean {
		return this.state.wfSite === site;
	}

	#site(): WebflowSite {
		const site = this.state.wfSite;
		if (!site) throw new Error('No site is open');
		return site;
	}

	/** Makes a client for the shop, unless the one held already names that store (the token is not compared). */
	setStorefront(token: string, store: string): void {
		if (this.state.storefront?.options.store === store) return;
		this.patch({ storefront: this.#deps.makeStorefront(token, store) });
	}

	setProjectName(name: string | undefined): void {
		this.patch({ projectName: name });
	}

	/**
	 * Takes up a site: its settings, and its collections when the settings are not complete. The same site again
	 * keeps everything as it is (its first client included), unless its last take-up ended in an error or the client
	 * comes with another token (the one held was refused and left the cache): then it is checked afresh.
	 */
	async init(site: WebflowSite): Promise<void> {
		const held = this.state.wfSite;
		if (held?.siteId === site.siteId && held.token === site.token && !this.state.error) return;
		await this.#takeUp(site);
	}

	/** "Try again" after a failed request: repeats what failed for the site held. */
	async retry(): Promise<void> {
		if (this.#retryStep === 'reset') await this.deleteSettings();
		else await this.#takeUp(this.#site());
	}

	/** Signing out: nothing of the site held stays, neither its clients nor its state. */
	forget(): void {
		this.#running.clear();
		this.#retryStep = 'takeUp';
		this.patch({ ...noSite(), wfSite: undefined, storefront: undefined, projectName: undefined });
	}

	async #takeUp(site: WebflowSite): Promise<void> {
		const fresh = this.state.wfSite?.siteId !== site.siteId;
		this.#retryStep = 'takeUp';
		this.patch({
			wfSite: site,
			error: '',
			retry: false,
			processing: true,
			process: siteStoreText.checkingSettings,
			...unlisted(),
			...(fresh && { syncError: '' })
		});
		try {
			await this.#readSettings(site);
		} catch (error) {
			// The site file could not be read or written: the Loader must not stay up for good.
			console.error(error);
			if (this.#holds(site)) this.patch({ error: siteStoreText.openFailed, retry: true });
		}
	}

	async #readSettings(site: WebflowSite): Promise<void> {
		const stored = await site.fileKVStore.get<CollectionSettings>(SETTINGS_KEY);
		if (!this.#holds(site)) return;
		if (stored) {
			const complete = isComplete(stored);
			this.patch({ completeSettings: complete });
			if (!complete && !(await this.#listCollections(site))) return;
			this.patch({ settings: stored });
		} else {
			await site.fileKVStore.set(FORCE_IMPORT_KEY, true);
			if (!this.#holds(site)) return;
			this.patch({ completeSettings: false, settings: emptyCollectionSettings() });
			if (!(await this.#listCollections(site, false))) return;
		}
		if (this.#holds(site)) this.#showPanel(site);
	}

	/** Leaves the Loader, unless a manual sync of the site is under way: then its progress shows. */
	#showPanel(site: WebflowSite): void {
		const run = this.#running.get(site.siteId);
		this.patch(run ? { processing: true, process: run.process } : { processing: false });
	}

	/**
	 * Reads the collections into the store; a failure shows the error view: a refused token as such, an answer
	 * without a list (a Webflow error answer) as a listing the dashboard must mend, anything else (no answer, an
	 * unreadable one) as a failed request that may be tried again. False when the caller must stop.
	 */
	async #listCollections(site: WebflowSite, markForceImport = true): Promise<boolean> {
		let listed: WebflowCollection[] | undefined;
		try {
			listed = await site.listCollections();
		} catch (error) {
			console.error(error);
			if (!this.#holds(site)) return false;
			if (isRefusedToken(error)) this.patch({ error: siteStoreText.invalidToken });
			else this.patch({ error: siteStoreText.unreachable, retry: true });
			return false;
		}
		if (!this.#holds(site)) return false;
		if (!Array.isArray(listed)) {
			console.error('Webflow answered the listing of the collections without a list', listed);
			this.patch({ error: siteStoreText.notListed, collectionsRefused: true });
			return false;
		}
		this.patch({ collections: listed, collectionsListed: true, collectionsRefused: false });
		if (markForceImport) await site.fileKVStore.set(FORCE_IMPORT_KEY, true);
		return this.#holds(site);
	}

	/**
	 * Whether a collection may stand for `kind`: the collection kind may not take the product collection, the
	 * vendor kind neither the product nor the collection collection. The product kind is chosen before the others
	 * and never asks.
	 */
	canUseCollection(id: string, kind: string): boolean {
		const { settings } = this.state;
		if (kind === 'collection') return id !== settings.product.id;
		if (kind === 'vendor') return id !== settings.collection.id && id !== settings.product.id;
		return false;
	}

	/**
	 * Stores the collection chosen for `kind` (saved before anything else, so a step left half-way keeps it) and
	 * returns that collection's fields. Throws when Webflow gives no fields for it.
	 */
	async selectCollection(kind: CollectionKind, id: string): Promise<WebflowField[]> {
		const site = this.#site();
		const { settings, collections, collectionsListed } = this.state;
		if (!collectionsListed || !collections.some((collection) => collection.id === id)) {
			throw new Error(`${id} is not a listed collection of the site ${site.siteId}`);
		}
		const changed = { ...settings, [kind]: { ...settings[kind], id } };
		this.patch({ settings: changed });
		await site.fileKVStore.set(SETTINGS_KEY, changed);
		if (this.#holds(site)) this.patch({ completeSettings: isComplete(this.state.settings) });
		const schema = await site.getCollectionSchema(id);
		if (!Array.isArray(schema?.fields)) throw new Error(`Webflow gave no fields for the collection ${id}`);
		return schema.fields;
	}

	/** Replaces the field associations of `kind` and saves the whole settings record. */
	async setCollectionExtraFields(kind: CollectionKind, customFields: Record<string, FieldMapping>): Promise<void> {
		const site = this.#site();
		const { settings } = this.state;
		const changed = { ...settings, [kind]: { ...settings[kind], customFields } };
		this.patch({ settings: changed, completeSettings: isComplete(changed) });
		await site.fileKVStore.set(SETTINGS_KEY, changed);
	}

	/**
	 * "Collections Settings": back to the empty form, the Loader while the collections are listed again, then the
	 * wizard. The stored record is replaced only once the site's own collections are listed; a failure shows the
	 * error view, whose "Try again" lists them again.
	 */
	async deleteSettings(): Promise<void> {
		const site = this.#site();
		this.#retryStep = 'reset';
		this.patch({
			completeSettings: false,
			settings: emptyCollectionSettings(),
			error: '',
			retry: false,
			processing: true,
			process: siteStoreText.checkingSettings,
			...unlisted()
		});
		try {
			await site.fileKVStore.set(FORCE_IMPORT_KEY, true);
			if (!this.#holds(site) || !(await this.#listCollections(site, false))) return;
			await site.fileKVStore.set(SETTINGS_KEY, this.state.settings);
		} catch (error) {
			console.error(error);
			if (this.#holds(site)) this.patch({ error: siteStoreText.openFailed, retry: true });
			return;
		}
		if (this.#holds(site)) {
			this.#retryStep = 'takeUp';
			this.#showPanel(site);
		}
	}

	/**
	 * "Sync now": a forced sync with each progress text in the Loader; "Synced!" stays for three seconds. The run
	 * goes on while other sites are opened, and its progress shows again when its site is. A failed sync leaves the
	 * Loader at once and says why; the user may start it again. Signing out ends the run as a failed one.
	 */
	async sync(): Promise<void> {
		const site = this.#site();
		const { storefront } = this.state;
		const run: RunningSync = { process: '' };
		const shown = () => this.state.wfSite?.siteId === site.siteId;
		const ending = new AbortController();
		const stopOnSignOut = onSignOut(() => ending.abort());
		this.#running.set(site.siteId, run);
		this.patch({ processing: true, process: '', syncError: '' });
		try {
			if (!storefront) throw new Error('The site has no shop client');
			const progress = (message: string) => {
				run.process = message;
				if (shown()) this.patch({ process: message });
			};
			await this.#deps.syncSite(site, storefront, progress, true, ending.signal);
		} catch (error) {
			console.error(error);
			if (this.#ends(site, run) && shown()) this.patch({ processing: false, syncError: siteStoreText.syncFailed(error) });
			return;
		} finally {
			stopOnSignOut();
		}
		await this.#deps.wait(SYNCED_HOLD_MS);
		if (this.#ends(site, run) && shown()) this.patch({ processing: false });
	}

	/** Forgets the run; false when it was forgotten already (a sign-out came). */
	#ends(site: WebflowSite, run: RunningSync): boolean {
		if (this.#running.get(site.siteId) !== run) return false;
		this.#running.delete(site.siteId);
		return true;
	}
}

/** A store that empties itself at sign-out. */
export function createSiteStore(deps: SiteStoreDeps): SiteStore {
	const store = new SiteStore(deps);
	onSignOut(() => store.forget());
	return store;
}

/** The one store of the run. */
export const siteStore = createSiteStore({
	makeStorefront: (token, store) => new CatalogueClient(token, store),
	syncSite,
	wait: sleep
});

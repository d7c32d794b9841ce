// The client of one Webflow site: its locales, collections and schemas, live item creation and update, the token's
// scopes, and the site's settings file ("stores/webflow/{siteId}.json").
import type { CollectionSettings } from '$lib/store/collection-settings';
import { FileKVStore } from '$lib/store/file-kv-store';
import {
	ITEM_PAGE_SIZE,
	addPage,
	itemPagePath,
	type ItemIndex,
	type ItemPage,
	type Language
} from './item-index';
import { unlessTokenRefused } from './refused-token';
import { sleep, webflowGet, webflowSend } from './requests';
import { checkCollection, type SchemaCheckResult, type WebflowCollection, type WebflowField } from './schema';

export type ItemStatus = 'active' | 'draft' | 'archived';

/** The most times a collection's listing is read when it changes while it is read. */
const LISTING_READS = 3;

/** The scopes a site's token must carry. */
const REQUIRED_SCOPES = ['sites:read', 'cms:read', 'cms:write'];

interface WebflowLocale {
	cmsLocaleId: string;
	tag: string;
}

interface SiteAnswer {
	locales?: { primary?: WebflowLocale; secondary?: WebflowLocale[] };
}

interface Introspection {
	authorization?: { scope?: string };
}

const INVALID_TOKEN = 'Invalid token';

/** Webflow's refusal of the token (missing scopes), as listCollections reports it. */
export const isRefusedToken = (error: unknown) => error instanceof Error && error.message === INVALID_TOKEN;

export class WebflowSite {
	readonly fileKVStore: FileKVStore;
	/** The locales of the last successful `getLanguages`: the item listings ask for these. */
	languages: Language[] = [];
	readonly token: string;
	readonly siteId: string;

	constructor(token: string, siteId: string) {
		this.fileKVStore = new FileKVStore(`webflow/${siteId}.json`);
		this.token = token;
		this.siteId = siteId;
	}

	siteData(): Promise<SiteAnswer> {
		return webflowGet(this.token, `/sites/${this.siteId}`);
	}

	/**
	 * The site's locales as Webflow has them now, primary first: one request on every call, as the site's owner may
	 * add, remove or change locales at any time while the app runs (every sync run calls it once, first). Fails with a
	 * TokenRefusedError when Webflow refuses the token.
	 */
	async getLanguages(): Promise<Language[]> {
		const { locales } = unlessTokenRefused(await this.siteData());
		if (!locales?.primary || !Array.isArray(locales.secondary)) {
			throw new Error(`Webflow gave no locales for site ${this.siteId}`);
		}
		this.languages = [locales.primary, ...locales.secondary].map(({ cmsLocaleId, tag }) => ({
			id: cmsLocaleId,
			tag
		}));
		return this.languages;
	}

	/** The site's collections; fails with "Invalid token" (see isRefusedToken) when the token lacks the CMS scopes. */
	async listCollections(): Promise<WebflowCollection[] | undefined> {
		const answer = await webflowGet<{ code?: string; collections?: WebflowCollection[] }>(
			this.token,
			`/sites/${this.siteId}/collections`
		);
		if (answer.code === 'missing_scopes') throw new Error(INVALID_TOKEN);
		return answer.collections;
	}

	getCollectionSchema(collectionId: string): Promise<WebflowCollection> {
		return webflowGet(this.token, `/collections/${collectionId}`);
	}

	async createItem<T = unknown>(
		collectionId: string,
		fieldData: object,
		cmsLocaleId: string,
		status: ItemStatus = 'active'
	): Promise<T> {
		const answer = await webflowSend<T>(
			this.token,
			`/collections/${collectionId}/items/live`,
			itemBody(status, cmsLocaleId, fieldData)
		);
		console.log(answer, cmsLocaleId);
		return answer;
	}

	/**
	 * Creates one item with a variant in each of the locales (staged, not yet live: a variant goes live when it is
	 * written with `updateItem` or published with `publishItems`). Webflow links the variants by the answer's id.
	 */
	async createLocalizedItem<T = unknown>(
		collectionId: string,
		fieldData: object,
		cmsLocaleIds: string[],
		status: ItemStatus = 'active'
	): Promise<T> {
		const answer = await webflowSend<T>(
			this.token,
			`/collections/${collectionId}/items/bulk`,
			JSON.stringify({
				cmsLocaleIds,
				isArchived: status === 'archived',
				isDraft: status === 'draft',
				fieldData
			})
		);
		console.log(answer, cmsLocaleIds);
		return answer;
	}

	/** Publishes the staged variants of items, each in the locales named with it (at most 100 items a request). */
	async publishItems<T = unknown>(
		collectionId: string,
		items: { id: string; cmsLocaleIds: string[] }[]
	): Promise<T> {
		const answer = await webflowSend<T>(
			this.token,
			`/collections/${collectionId}/items/publish`,
			JSON.stringify({ items })
		);
		console.log(answer);
		return answer;
	}

	async updateItem<T = unknown>(
		collectionId: string,
		itemId: string,
		status: ItemStatus,
		fieldData: object,
		cmsLocaleId: string
	): Promise<T> {
		const answer = await webflowSend<T>(
			this.token,
			`/collections/${collectionId}/items/${itemId}/live`,
			itemBody(status, cmsLocaleId, fieldData),
			'PATCH'
		);
		console.log(answer, fieldData, cmsLocaleId);
		return answer;
	}

	introspect(): Promise<Introspection> {
		return webflowGet(this.token, '/token/introspect');
	}

	/**
	 * True when the token carries "sites:read" (every run reads the site first), "cms:read" and "cms:write"; fails
	 * with a TokenRefusedError when Webflow refuses the token itself.
	 */
	async isValidToken(): Promise<boolean> {
		const answer = unlessTokenRefused(await this.introspect());
		const scope = answer.authorization?.scope;
		if (typeof scope !== 'string') throw new Error('Webflow gave no scopes for the token');
		const scopes = scope.split(',');
		console.log(scopes);
		return REQUIRED_SCOPES.every((required) => scopes.includes(required));
	}

	checkCollection(fields: WebflowField[], kind: string): SchemaCheckResult {
		return checkCollection(fields, kind);
	}

	/** True when the stored settings have a collection chosen for products, collections and vendors. */
	async hasCompleteSettings(): Promise<boolean> {
		const settings = await this.fileKVStore.get<CollectionSettings>('collection_settings');
		if (!settings) return false;
		return settings.product.id !== '' && settings.collection.id !== '' && settings.vendor.id !== '';
	}

	/** The locales of the last read, read from Webflow when there is none yet. */
	async #knownLanguages(): Promise<Language[]> {
		return this.languages.length > 0 ? this.languages : this.getLanguages();
	}

	/**
	 * One page of a collection's items in every locale of the site (as the last `getLanguages` gave them); a refused
	 * token fails with a TokenRefusedError.
	 */
	async _getCollectionItems(collectionId: string, offset = 0): Promise<ItemPage> {
		const languages = await this.#knownLanguages();
		return unlessTokenRefused(await webflowGet<ItemPage>(this.token, itemPagePath(collectionId, offset, languages)));
	}

	/**
	 * The index of a collection's items over all locales, read page by page with a pause after each page. Paging
	 * by offset skips or repeats items when the collection changes between pages (an editor deletes or adds
	 * items): a listing whose total changed, whose pages overlapped or left a gap, is read again, at most
	 * LISTING_READS times in all; then the read fails rather than give a short index.
	 */
	async getAllCollectionItems(collectionId: string): Promise<ItemIndex> {
		for (let read = 1; ; read++) {
			const { index, whole } = await this.#readListing(collectionId);
			if (whole) return index;
			if (read === LISTING_READS) {
				throw new Error(`The items of collection ${collectionId} kept changing in Webflow while they were read`);
			}
			console.warn(`The items of collection ${collectionId} changed in Webflow while they were read: read again`);
		}
	}

	/** One read of the whole listing; `whole` when every page gave the same total and the pages hold it exactly. */
	async #readListing(collectionId: string): Promise<{ index: ItemIndex; whole: boolean }> {
		const languages = await this.#knownLanguages();
		const index: ItemIndex = {};
		const variants = new Set<string>();
		let read = 0;
		let total: number | undefined;
		let steady = true;
		let more = true;
		for (let offset = 0; more; offset += ITEM_PAGE_SIZE) {
			const page = addPage(index, await this._getCollectionItems(collectionId, offset), languages);
			total ??= page.pagination.total;
			steady &&= page.pagination.total === total;
			read += page.items.length;
			for (const item of page.items) variants.add(`${item.cmsLocaleId}|${item.id}`);
			more = page.pagination.total > offset + ITEM_PAGE_SIZE;
			await sleep(500);
		}
		return { index, whole: steady && variants.size === read && read === total };
	}

	/** Rebuilds a collection's index and stores it whole under `key` in the site file. */
	async loadCollectionItems(key: string, collectionId: string): Promise<ItemIndex> {
		const index = await this.getAllCollectionItems(collectionId);
		await this.fileKVStore.set(key, index);
		return index;
	}
}

function itemBody(status: ItemStatus, cmsLocaleId: string, fieldData: object): string {
	return JSON.stringify({
		isArchived: status === 'archived',
		isDraft: status === 'draft',
		cmsLocaleId,
		fieldData
	});
}

// Stand-ins of the site settings store's collaborators, shared by its spec files.
import type { CatalogueClient } from '$lib/shop/catalogue-client';
import { emptyCollectionSettings, type CollectionSettings } from '$lib/store/collection-settings';
import type { WebflowCollection } from '$lib/webflow/schema';
import type { WebflowSite } from '$lib/webflow/site';
import { createSiteStore, type SiteStoreDeps } from './site-store';

export const COLLECTIONS: WebflowCollection[] = [
	{ id: 'c-products', displayName: 'Products' },
	{ id: 'c-collections', displayName: 'Collections' },
	{ id: 'c-vendors', displayName: 'Vendors' }
];

export function settingsWith(ids: Partial<Record<'product' | 'vendor' | 'collection', string>>): CollectionSettings {
	const settings = emptyCollectionSettings();
	for (const [kind, id] of Object.entries(ids)) settings[kind as keyof CollectionSettings].id = id;
	return settings;
}

export interface FakeSiteOptions {
	stored?: Record<string, unknown>;
	/** What listCollections answers with, or throws. */
	list?: () => Promise<WebflowCollection[] | undefined>;
	schema?: (id: string) => Promise<unknown>;
	/** The client's Webflow token. */
	token?: string;
}

/** A Webflow site with an in-memory site file; `log` records the file writes and Webflow reads in order. */
export function fakeSite(siteId: string, options: FakeSiteOptions = {}) {
	const file = new Map(Object.entries(structuredClone(options.stored ?? {})));
	const log: string[] = [];
	const site = {
		siteId,
		token: options.token ?? 'wf-token',
		fileKVStore: {
			async get(key: string) {
				return structuredClone(file.get(key));
			},
			async set(key: string, value: unknown) {
				log.push(`set ${key}`);
				file.set(key, JSON.parse(JSON.stringify(value)));
				return value;
			}
		},
		async listCollections() {
			log.push('list');
			return (options.list ?? (async () => COLLECTIONS))();
		},
		async getCollectionSchema(id: string) {
			log.push(`schema ${id}`);
			return (options.schema ?? (async () => ({ id, fields: [{ slug: 'name', type: 'PlainText', displayName: 'Name' }] })))(id);
		}
	};
	return { site: site as unknown as WebflowSite, file, log };
}

export function makeStore(overrides: Partial<SiteStoreDeps> = {}) {
	const deps: SiteStoreDeps = {
		makeStorefront: (token, store) => ({ options: { token, store } }) as CatalogueClient,
		syncSite: async () => ({}),
		wait: () => Promise.resolve(),
		...overrides
	};
	return createSiteStore(deps);
}

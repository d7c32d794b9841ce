// A site's collection settings: which Webflow collection receives the shop's products, vendors and collections,
// and which further Webflow fields are filled from which shop value. Stored under `collection_settings` in the
// site file; members are written in the order below, and readers rely on that order.

/** The three kinds, in stored order. */
export const COLLECTION_KINDS = ['product', 'vendor', 'collection'] as const;
export type CollectionKind = (typeof COLLECTION_KINDS)[number];

/** The labels of the association rows, with the path each reads from the shop's record. */
export type AssociationPath = 'seo.title' | 'seo.description' | 'productType';

/** An association row: a dotted path into the shop's product or collection record. */
export interface PathMapping {
	namespace: '';
	key: AssociationPath;
	isMetafield: false;
	/** Slug of the Webflow field. */
	webflow: string;
	type: 'PlainText';
}

/** A Webflow field connected to a shop metafield. */
export interface MetafieldMapping {
	isMetafield: true;
	/** The Webflow field's type, which decides how the metafield value is converted. */
	type: string;
	/** The metafield key: the Webflow field's display name in snake case. */
	key: string;
	namespace: 'custom';
	webflow: string;
}

export type FieldMapping = PathMapping | MetafieldMapping;

export interface CollectionSettingsEntry {
	/** Webflow collection id; empty while none is chosen. */
	id: string;
	/** By row label or Webflow field display name, in the order they were added. */
	customFields: Record<string, FieldMapping>;
}

export type CollectionSettings = Record<CollectionKind, CollectionSettingsEntry>;

export function pathMapping(key: AssociationPath, webflow: string): PathMapping {
	return { namespace: '', key, isMetafield: false, webflow, type: 'PlainText' };
}

export function metafieldMapping(type: string, key: string, webflow: string): MetafieldMapping {
	return { isMetafield: true, type, key, namespace: 'custom', webflow };
}

/** The settings before anything is chosen, and after a reset. */
export function emptyCollectionSettings(): CollectionSettings {
	return {
		product: { id: '', customFields: {} },
		vendor: { id: '', customFields: {} },
		collection: { id: '', customFields: {} }
	};
}

/** Complete when all three kinds have a collection chosen. */
export function isComplete(settings: CollectionSettings): boolean {
	return COLLECTION_KINDS.every((kind) => settings[kind].id !== '');
}

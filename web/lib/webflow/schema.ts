// What the Webflow collections chosen for products and for product collections must hold, because the sync writes
// into these fields, and the check of a collection's schema against it.

/** One field of a collection schema, as Webflow gives it; other keys pass through unread. */
export interface WebflowField {
	slug: string;
	/** The Webflow field type name, such as "PlainText" or "MultiReference". */
	type: string;
	displayName: string;
	[other: string]: unknown;
}

/** A collection as listed for a site; a schema answer adds `fields`, in schema order. */
export interface WebflowCollection {
	id: string;
	displayName: string;
	fields?: WebflowField[];
	[other: string]: unknown;
}

/** Required fields, slug → type, in table order. */
export const REQUIRED_PRODUCT_FIELDS: ReadonlyArray<readonly [string, string]> = [
	['image', 'Image'],
	['description', 'RichText'],
	['shopify-id', 'PlainText'],
	['is-gift-card', 'Switch'],
	['vendor', 'Reference'],
	['price', 'Number'],
	['price-formatted', 'PlainText'],
	['compare-at-price', 'Number'],
	['compare-at-price-formatted', 'PlainText'],
	['collections', 'MultiReference']
];

export const REQUIRED_COLLECTION_FIELDS: ReadonlyArray<readonly [string, string]> = [
	['image', 'Image'],
	['description', 'RichText'],
	['shopify-id', 'PlainText']
];

/** Every collection has these two of its own; they are neither required nor extra. */
const BUILT_IN_SLUGS = new Set(['name', 'slug']);

export interface SchemaCheckResult {
	/** One text per missing or mistyped required field, in table order. */
	errors: string[];
	/** The fields beyond the table, in schema order, offered for associations. */
	extra: WebflowField[];
}

/** "product" checks against the product table; any other kind against the collection table. */
export function checkCollection(fields: WebflowField[], kind: string): SchemaCheckResult {
	const table = kind === 'product' ? REQUIRED_PRODUCT_FIELDS : REQUIRED_COLLECTION_FIELDS;
	const required = new Set(table.map(([slug]) => slug));
	const errors = table
		.filter(([slug, type]) => !fields.some((field) => field.slug === slug && field.type === type))
		.map(([slug, type]) => `Field with slug "${slug}" and type ${type} is missing`);
	const extra = fields.filter((field) => !required.has(field.slug) && !BUILT_IN_SLUGS.has(field.slug));
	return { errors, extra };
}

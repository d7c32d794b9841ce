// The forms in which the Webflow Data API v2 documents its requests, as the fake holds clients to them: item bodies
// by the webflow-api package's request schemas, Image values as objects, the values each field type takes, and the
// item listing's parameters.
import * as wire from 'webflow-api/serialization';

/** One complaint, in the form of the `details` of Webflow's `validation_error` answers. */
export interface Problem {
	param: string;
	description: string;
}

const isText = (value: unknown) => typeof value === 'string';

/** An Image (or File) value: {fileId?, url, alt?}. A bare address is not one. */
export function isImage(value: unknown): boolean {
	if (typeof value !== 'object' || value === null || Array.isArray(value)) return false;
	const { url, alt, fileId, ...rest } = value as Record<string, unknown>;
	return (
		isText(url) &&
		(alt === undefined || alt === null || isText(alt)) &&
		(fileId === undefined || isText(fileId)) &&
		Object.keys(rest).length === 0
	);
}

/** An item body as clients send it to create or change an item. */
export interface ItemBody {
	isArchived?: boolean;
	isDraft?: boolean;
	cmsLocaleId?: string;
	fieldData?: Record<string, unknown>;
}

/** The parsed JSON text, or undefined when it is not JSON. */
export function jsonOf(text: string): unknown {
	try {
		return JSON.parse(text);
	} catch {
		return undefined;
	}
}

/** An item body of the bulk creation: one item, made in the locales of `cmsLocaleIds`. */
export interface BulkItemBody {
	cmsLocaleIds?: string[];
	isArchived?: boolean;
	isDraft?: boolean;
	fieldData?: Record<string, unknown>;
}

/**
 * The package's request schemas of one item: created live (its single-item form), created in several locales at
 * once (the bulk form), or changed live; and of a publication of items.
 */
const ITEM_BODY = {
	create: wire.CollectionItem,
	bulk: wire.collections.CreateBulkCollectionItemRequestBody,
	update: wire.CollectionItemPatchSingle,
	publish: wire.collections.ItemsPublishItemRequest
};

/** A publication: item ids in the primary locale, or items each with the locales to publish. */
export interface PublishBody {
	itemIds?: string[];
	items?: { id: string; cmsLocaleIds?: string[] }[];
}

/** What the package's request schema finds wrong with an item body (unknown keys included); none when it fits. */
export function itemBodyProblems(body: unknown, kind: keyof typeof ITEM_BODY): Problem[] {
	const checked = ITEM_BODY[kind].parse(body, { unrecognizedObjectKeys: 'fail', skipValidation: false });
	return checked.ok ? [] : checked.errors.map((error) => ({ param: error.path.join('.'), description: error.message }));
}

export interface ListingQuery {
	offset: number;
	limit: number;
	/** The locale ids of `cmsLocaleId`, one comma-separated value; undefined when it is not given. */
	cmsLocaleIds?: string[];
	problems: Problem[];
}

/**
 * The item listing's documented parameters: `offset`, `limit` (1 to 100, 100 when not given) and `cmsLocaleId`.
 * Anything else, such as a repeated `cmsLocaleIds`, is not Webflow's and changes nothing.
 */
export function listingQuery(url: URL): ListingQuery {
	const problems: Problem[] = [];
	const count = (name: string, fallback: number, min: number, max: number) => {
		const text = url.searchParams.get(name);
		const value = text === null ? fallback : Number(text);
		if (Number.isInteger(value) && value >= min && value <= max) return value;
		problems.push({ param: name, description: `'${name}' must be an integer from ${min} to ${max}` });
		return fallback;
	};
	const offset = count('offset', 0, 0, Number.MAX_SAFE_INTEGER);
	const limit = count('limit', 100, 1, 100);
	const locales = url.searchParams.get('cmsLocaleId');
	return { offset, limit, ...(locales ? { cmsLocaleIds: locales.split(',') } : {}), problems };
}

/** Whether a value suits a field type (null clears any field that is not required). */
export function fitsType(type: string, value: unknown): boolean {
	switch (type) {
		case 'Number':
			return typeof value === 'number' && Number.isFinite(value);
		case 'Switch':
			return typeof value === 'boolean';
		case 'Image':
		case 'File':
			return isImage(value);
		case 'MultiImage':
			return Array.isArray(value) && value.every(isImage);
		case 'MultiReference':
			return Array.isArray(value) && value.every(isText);
		case 'DateTime':
			return isText(value) && !Number.isNaN(Date.parse(value as string));
		default:
			return isText(value);
	}
}

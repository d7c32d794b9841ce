// The shapes of the fake Webflow's answers: collections with their fields, items and sites, as the webflow-api
// package's types describe them.
import type { WebflowCollectionFixture, WebflowItemFixture, WebflowSiteFixture } from './fixture';

export const BUILT_IN_FIELDS = [
	{ id: 'name', slug: 'name', displayName: 'Name', type: 'PlainText', isRequired: true },
	{ id: 'slug', slug: 'slug', displayName: 'Slug', type: 'PlainText', isRequired: true }
];

export function wireField(field: { id: string; slug: string; displayName: string; type: string; isRequired?: boolean; isEditable?: boolean }) {
	return {
		id: field.id,
		isRequired: field.isRequired ?? false,
		isEditable: field.isEditable ?? true,
		type: field.type,
		slug: field.slug,
		displayName: field.displayName
	};
}

export const CREATED_ON = '2024-01-01T00:00:00.000Z';

export function wireCollection(collection: WebflowCollectionFixture, withFields: boolean) {
	const head = {
		id: collection.id,
		displayName: collection.displayName,
		singularName: collection.singularName,
		slug: collection.slug,
		createdOn: CREATED_ON,
		lastUpdated: CREATED_ON
	};
	return withFields ? { ...head, fields: [...BUILT_IN_FIELDS, ...collection.fields].map(wireField) } : head;
}

export function wireItem(item: WebflowItemFixture) {
	return {
		id: item.id,
		cmsLocaleId: item.cmsLocaleId,
		lastPublished: item.lastPublished ?? null,
		lastUpdated: item.lastUpdated ?? null,
		createdOn: item.createdOn ?? CREATED_ON,
		isArchived: item.isArchived ?? false,
		isDraft: item.isDraft ?? false,
		fieldData: item.fieldData
	};
}

export function wireSite(site: WebflowSiteFixture) {
	const locale = (l: WebflowSiteFixture['locales']['primary']) => ({
		id: l.id,
		cmsLocaleId: l.cmsLocaleId,
		enabled: l.enabled ?? true,
		displayName: l.displayName ?? l.tag,
		redirect: true,
		subdirectory: l.subdirectory ?? l.tag,
		tag: l.tag
	});
	return {
		id: site.id,
		workspaceId: site.workspaceId ?? 'workspace-1',
		createdOn: CREATED_ON,
		displayName: site.displayName,
		shortName: site.shortName,
		lastPublished: CREATED_ON,
		lastUpdated: CREATED_ON,
		previewUrl: `https://screenshots.example.com/${site.id}.png`,
		timeZone: 'UTC',
		customDomains: [],
		locales: { primary: locale(site.locales.primary), secondary: site.locales.secondary.map(locale) }
	};
}

// Changes to a Webflow site's locales, as a site's owner makes them in Webflow's settings while an app works on the
// site. A CMS item is a group of variants, one per locale (Webflow's CMS localization guide: "a single CMS item
// becomes a group of item variants when you add locales"): a locale added gives every item a variant in it, which
// starts as a copy of the item's primary variant and is not published; a locale removed takes its variants with
// it, and a listing or write that names its cmsLocaleId is refused ("Unknown locale").
import type { WebflowLocaleFixture, WebflowSiteFixture } from './fixture';

/** Adds a secondary locale: every item of the site gets a never-published copy of its primary variant in it. */
export function addLocale(site: WebflowSiteFixture, locale: WebflowLocaleFixture, now = new Date().toISOString()): void {
	site.locales.secondary.push(locale);
	const primary = site.locales.primary.cmsLocaleId;
	for (const collection of site.collections) {
		const items = (collection.items ??= []);
		const copies = items
			.filter((item) => item.cmsLocaleId === primary)
			.map((item) => ({
				...item,
				cmsLocaleId: locale.cmsLocaleId,
				fieldData: structuredClone(item.fieldData),
				createdOn: now,
				lastUpdated: now,
				lastPublished: null,
				isDraft: false
			}));
		items.push(...copies);
	}
}

/** Removes a secondary locale with every item variant in it. */
export function removeLocale(site: WebflowSiteFixture, cmsLocaleId: string): WebflowLocaleFixture {
	const locale = site.locales.secondary.find((candidate) => candidate.cmsLocaleId === cmsLocaleId);
	if (!locale) throw new Error(`no secondary locale ${cmsLocaleId} in site ${site.id}`);
	site.locales.secondary = site.locales.secondary.filter((candidate) => candidate !== locale);
	for (const collection of site.collections) {
		collection.items = (collection.items ?? []).filter((item) => item.cmsLocaleId !== cmsLocaleId);
	}
	return locale;
}

/** Makes a secondary locale the primary one, and the primary one a secondary in its place; no variant changes. */
export function makePrimary(site: WebflowSiteFixture, cmsLocaleId: string): void {
	const { primary, secondary } = site.locales;
	const chosen = secondary.findIndex((candidate) => candidate.cmsLocaleId === cmsLocaleId);
	if (chosen < 0) throw new Error(`no secondary locale ${cmsLocaleId} in site ${site.id}`);
	site.locales = {
		primary: secondary[chosen]!,
		secondary: secondary.map((locale, i) => (i === chosen ? primary : locale))
	};
}

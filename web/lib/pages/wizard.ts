// The collection wizard: three selection steps (products, collections, vendors) that choose a site's Webflow
// collections, test the product and collection choices against the required fields, and associate the chosen
// collection's further fields with shop values. Each step's state lives in a `SelectionStep`; the components only
// show it. Everything chosen is stored through the site settings store.
import { toSnakeCase } from '$lib/shop/case';
import {
	metafieldMapping,
	pathMapping,
	type AssociationPath,
	type FieldMapping,
	type PathMapping
} from '$lib/store/collection-settings';
import { StateStore } from '$lib/state-store';
import type { SchemaCheckResult, WebflowCollection, WebflowField } from '$lib/webflow/schema';

export type WizardKind = 'product' | 'collection' | 'vendor';

export const stepText: Record<WizardKind, { heading: string; sentence: string }> = {
	product: {
		heading: 'Select your Product collection',
		sentence: 'In this step you need to select the Webflow collection that represents the Shopify Products.'
	},
	collection: {
		heading: 'Select your Collections collection',
		sentence: 'In this step you need to select the Webflow collection that represents the Shopify Collections.'
	},
	vendor: {
		heading: 'Select your Vendors collection',
		sentence: 'In this step you need to select the Webflow collection that represents the Shopify Vendors.'
	}
};

export const wizardText = {
	loadingSchema: 'Loading collection schema...',
	schemaFailed: 'Could not load the collection, try again',
	noCollections: 'Webflow did not list the collections of this site, connect your site again from the dashboard'
} as const;

/** How long a notice stays. */
export const NOTICE_MS = 3000;

export interface AssociationRow {
	label: string;
	shopifyPath: AssociationPath;
	type: PathMapping['type'];
}

const row = (label: string, shopifyPath: AssociationPath): AssociationRow => ({ label, shopifyPath, type: 'PlainText' });

export const associationRows: Record<WizardKind, AssociationRow[]> = {
	product: [row('SEO Title', 'seo.title'), row('SEO Description', 'seo.description'), row('Product Type', 'productType')],
	collection: [row('SEO Title', 'seo.title'), row('SEO Description', 'seo.description')],
	vendor: []
};

/** A used-field entry: which row holds which Webflow field. */
export const usedEntry = (label: string, slug: string) => `${label}|${slug}`;

/**
 * The fields a row offers: those of its type that no other row holds. An entry "holds" a field when the field's
 * slug occurs anywhere in it, so a row set to "seo-title" also keeps "title" out of the other rows.
 */
export function offeredFields(associable: WebflowField[], usedSlugs: string[], label: string, type: string): WebflowField[] {
	return associable.filter(
		(field) =>
			field.type === type &&
			usedSlugs.every((entry) => !entry.includes(field.slug) || entry === usedEntry(label, field.slug))
	);
}

/** The extra fields that no row holds, by display name. */
export function unconnectedText(extra: WebflowField[], usedSlugs: string[]): string {
	return extra
		.filter((field) => !usedSlugs.some((entry) => entry.includes(field.slug)))
		.map((field) => field.displayName)
		.join(', ');
}

const escapeHtml = (text: string) =>
	text.replace(/[&<>"']/g, (c) => ({ '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&#39;' })[c]!);

/** The notice of a failed schema test: one list item per error, nothing between. */
export function errorListHtml(errors: string[]): string {
	return `<ul>${errors.map((error) => `<li>${escapeHtml(error)}</li>`).join('')}</ul>`;
}

/**
 * "Connect metafields": every extra field that no association names (by exact slug) is connected as a metafield
 * under its display name; a later field of the same name replaces an earlier one, and a field named like a row
 * replaces that row's association.
 */
export function withMetafields(
	associations: Record<string, FieldMapping>,
	extra: WebflowField[]
): Record<string, FieldMapping> {
	const named = Object.values(associations).map((mapping) => mapping.webflow);
	const result = { ...associations };
	for (const field of extra) {
		if (named.includes(field.slug)) continue;
		result[field.displayName] = metafieldMapping(field.type, toSnakeCase(field.displayName), field.slug);
	}
	return result;
}

/** The collections a step's select offers, in list order. */
export function offeredCollections(
	kind: WizardKind,
	collections: WebflowCollection[],
	canUseCollection: (id: string, kind: string) => boolean
): WebflowCollection[] {
	return kind === 'product' ? collections : collections.filter((collection) => canUseCollection(collection.id, kind));
}

/** What a step needs of the site settings store. */
export interface WizardStore {
	selectCollection(kind: WizardKind, id: string): Promise<WebflowField[]>;
	setCollectionExtraFields(kind: WizardKind, customFields: Record<string, FieldMapping>): Promise<void>;
	checkCollection(fields: WebflowField[], kind: string): SchemaCheckResult;
	/** Webflow answered the site's listing without collections (a refused token, most often). */
	collectionsRefused(): boolean;
}

export interface StepEnvironment {
	store: WizardStore;
	/** Moves the wizard one step on. */
	nextStep(): void;
	/** Runs a function after `ms` milliseconds. */
	later(run: () => void, ms: number): void;
	/** Runs a function at the next animation frame. */
	nextFrame(run: () => void): void;
}

export interface StepState {
	collectionId: string;
	/** HTML of the error notice; empty when none is shown. */
	notice: string;
	/** The Loader's message while the schema is read. */
	loading?: string;
	/** The last schema test. */
	result?: SchemaCheckResult;
	/** By row label or field display name. */
	associations: Record<string, FieldMapping>;
	/** "{label}|{slug}" of every row that is set. */
	usedSlugs: string[];
	unconnected: string;
	/** The "Connect metafields" switch. */
	connectMetafields: boolean;
}

/** What a step shows, tested in this order. */
export type StepView = 'loading' | 'notice' | 'associations' | 'card';

export function stepView(state: StepState): StepView {
	if (state.loading !== undefined) return 'loading';
	if (state.notice !== '') return 'notice';
	if (state.result && state.result.errors.length === 0 && state.result.extra.length > 0) return 'associations';
	return 'card';
}

/** The "Connect metafields" row is dimmed once every extra field has a row, or when there are none. */
export function connectRowDisabled(state: StepState): boolean {
	const extra = state.result?.extra.length ?? 0;
	return extra === 0 || state.usedSlugs.length >= extra;
}

/** The state of one selection step, made afresh each time the step is shown. */
export class SelectionStep extends StateStore<StepState> {
	readonly kind: WizardKind;
	readonly #env: StepEnvironment;

	constructor(kind: WizardKind, env: StepEnvironment) {
		super({ collectionId: '', notice: '', associations: {}, usedSlugs: [], unconnected: '', connectMetafields: true });
		this.kind = kind;
		this.#env = env;
	}

	choose(collectionId: string): void {
		this.patch({ collectionId });
	}

	setConnectMetafields(on: boolean): void {
		this.patch({ connectMetafields: on });
	}

	/** Shows a notice for three seconds; each notice's timer clears whatever notice shows when it runs out. */
	#notify(html: string): void {
		this.patch({ notice: html });
		this.#env.later(() => this.patch({ notice: '' }), NOTICE_MS);
	}

	/**
	 * "Confirm": stores the choice, tests the collection (products and collections) and moves on when it passes.
	 * Nothing chosen does nothing, unless there was nothing to choose from because Webflow refused the listing.
	 */
	async confirm(): Promise<void> {
		const id = this.state.collectionId;
		if (id === '') {
			if (this.#env.store.collectionsRefused()) this.#notify(escapeHtml(wizardText.noCollections));
			return;
		}
		this.patch({ notice: '', loading: wizardText.loadingSchema });
		try {
			const fields = await this.#env.store.selectCollection(this.kind, id);
			if (this.kind === 'vendor') {
				this.#env.nextStep();
			} else {
				this.#tested(this.#env.store.checkCollection(fields, this.kind));
			}
		} catch (error) {
			console.error(error);
			this.#notify(escapeHtml(wizardText.schemaFailed));
		}
		this.patch({ loading: undefined });
	}

	#tested(result: SchemaCheckResult): void {
		this.patch({ result });
		if (result.errors.length > 0) {
			this.#notify(errorListHtml(result.errors));
		} else if (result.extra.length > 0) {
			if (this.kind === 'product') this.patch({ unconnected: unconnectedText(result.extra, this.state.usedSlugs) });
		} else {
			this.#env.nextStep();
		}
	}

	/** A row set to a field (or back to "No Association"). */
	changeRow(label: string, mapping: FieldMapping | undefined): void {
		const { associations, usedSlugs } = this.state;
		if (mapping) {
			this.patch({
				associations: { ...associations, [label]: mapping },
				usedSlugs: [...usedSlugs.filter((entry) => !entry.startsWith(`${label}|`)), usedEntry(label, mapping.webflow)]
			});
		} else {
			const { [label]: dropped, ...kept } = associations;
			const entry = dropped ? usedEntry(label, dropped.webflow) : undefined;
			this.patch({ associations: kept, usedSlugs: usedSlugs.filter((used) => used !== entry) });
		}
		this.#env.nextFrame(() =>
			this.patch({ unconnected: unconnectedText(this.state.result?.extra ?? [], this.state.usedSlugs) })
		);
	}

	/** "Next Step": connects the metafields when asked, stores the associations (without waiting) and moves on. */
	nextStep(): void {
		const { connectMetafields, associations, result } = this.state;
		const all = connectMetafields ? withMetafields(associations, result?.extra ?? []) : associations;
		this.patch({ associations: all });
		if (Object.keys(all).length > 0) {
			this.#env.store.setCollectionExtraFields(this.kind, all).catch((error: unknown) => console.error(error));
		}
		this.#env.nextStep();
	}
}

/** The path association of a row set to a field. */
export function rowMapping(row: AssociationRow, slug: string): PathMapping {
	return pathMapping(row.shopifyPath, slug);
}

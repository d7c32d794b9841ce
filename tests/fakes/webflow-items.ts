// An item variant's staged and live copies and its status, as Webflow's CMS publishing guide gives them. The staged
// copy is `fieldData`, what the item listing shows. A variant with a publication time is live; its live copy is
// `liveFieldData` while its staged copy holds changes that are not published, else the staged copy itself. The
// status follows from `isDraft` and `lastPublished`:
// - Published: isDraft false, lastPublished set (and not older than lastUpdated);
// - Changes in draft: isDraft true, lastPublished set: a live item whose staged copy holds a draft of changes, which
//   stays out of the site's publications;
// - Draft: isDraft true, lastPublished null: never published, or unpublished;
// - Queued to publish: isDraft false, lastPublished null or older than lastUpdated: the staged copy goes live at the
//   site's next publication.
// A live write changes the live copy "without affecting its staged version"; a publication makes the staged copy live.
import type { WebflowItemFixture } from './fixture';

type FieldData = WebflowItemFixture['fieldData'];

export type ItemStatus = 'Published' | 'Changes in draft' | 'Draft' | 'Queued to publish';

export function statusOf(item: WebflowItemFixture): ItemStatus {
	if (!item.lastPublished) return item.isDraft ? 'Draft' : 'Queued to publish';
	if (item.isDraft) return 'Changes in draft';
	return Date.parse(item.lastPublished) < Date.parse(item.lastUpdated ?? '') ? 'Queued to publish' : 'Published';
}

/** What the live site shows of the variant; undefined when it is not live. */
export function liveFieldDataOf(item: WebflowItemFixture): FieldData | undefined {
	return item.lastPublished ? (item.liveFieldData ?? item.fieldData) : undefined;
}

/**
 * A live write of `fieldData` into a variant that is live: its live copy takes the fields named, and its
 * publication time moves. A staged copy with changes of its own keeps them, with its `isDraft` and its change time,
 * so a Changes-in-draft variant stays in that status; a variant without such changes is one copy, which takes the
 * write, and its change time moves with its publication time.
 */
export function writeLive(item: WebflowItemFixture, fieldData: Record<string, unknown>, now: string): void {
	if (item.liveFieldData) {
		item.liveFieldData = { ...item.liveFieldData, ...fieldData };
	} else {
		item.fieldData = { ...item.fieldData, ...fieldData };
		item.lastUpdated = now;
	}
	item.lastPublished = now;
}

/** A publication: the staged copy goes live, and the variant is Published. Its change time stays. */
export function publish(item: WebflowItemFixture, now: string): void {
	delete item.liveFieldData;
	item.lastPublished = now;
	item.isDraft = false;
}

/**
 * An editor's change to the staged copy, saved as a draft (`draft`) or for the site's next publication: a live
 * variant keeps its live copy as it was.
 */
export function editStaged(item: WebflowItemFixture, changes: Record<string, unknown>, draft: boolean, now: string): void {
	if (item.lastPublished && !item.liveFieldData) item.liveFieldData = structuredClone(item.fieldData);
	item.fieldData = { ...item.fieldData, ...changes };
	item.isDraft = draft;
	item.lastUpdated = now;
}

/** The unpublication of a variant (Webflow's unpublish endpoint): it leaves the live site and is a Draft. */
export function unpublish(item: WebflowItemFixture): void {
	delete item.liveFieldData;
	item.lastPublished = null;
	item.isDraft = true;
}

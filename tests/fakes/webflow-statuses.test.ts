// The Webflow fake's item statuses, as Webflow's CMS publishing guide gives them from `isDraft` and
// `lastPublished`: what a live write and a publication do to each, to its staged and live copies, and to its times.
import { readFile } from 'node:fs/promises';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { WebflowItemFixture } from './fixture';
import { callWebflow } from './https-call';
import { startFakes, type Fakes } from './server';
import { editStaged, liveFieldDataOf, statusOf, unpublish, type ItemStatus } from './webflow-items';

let fakes: Fakes;
let ca: string;

beforeAll(async () => {
	fakes = await startFakes({ webflow: { rateLimit: 1_000_000 } });
	ca = await readFile(fakes.caFile, 'utf8');
});
afterAll(() => fakes.close());

const call = (method: string, path: string, token: string | undefined, body: unknown) =>
	callWebflow({ port: fakes.port, ca }, method, path, token, body);

describe('Webflow fake', () => {
	const EDITED = '2024-06-01T00:00:00.000Z';
	type Copies = { status: ItemStatus; live: string; staged: string };
	const copiesOf = (item: WebflowItemFixture): Copies => ({
		status: statusOf(item),
		live: String(liveFieldDataOf(item)?.name),
		staged: item.fieldData.name
	});

	it.each<[string, (item: WebflowItemFixture) => void, Copies | 409, Copies]>([
		['Published', () => {}, { status: 'Published', live: 'Sent', staged: 'Sent' }, { status: 'Published', live: 'Sent', staged: 'Sent' }],
		[
			'Changes in draft',
			(item) => editStaged(item, { name: 'Draft' }, true, EDITED),
			{ status: 'Changes in draft', live: 'Sent', staged: 'Draft' },
			{ status: 'Published', live: 'Draft', staged: 'Draft' }
		],
		[
			'Queued to publish, a live item changed',
			(item) => editStaged(item, { name: 'Queued' }, false, EDITED),
			// Published since its change, by the reference's table; the change still waits in the staged copy.
			{ status: 'Published', live: 'Sent', staged: 'Queued' },
			{ status: 'Published', live: 'Queued', staged: 'Queued' }
		],
		['Draft', unpublish, 409, { status: 'Published', live: 'Made', staged: 'Made' }],
		['Queued to publish, never published', (item) => void (item.lastPublished = null), 409, { status: 'Published', live: 'Made', staged: 'Made' }]
	])('keeps %s as the reference gives it through a live write, then a publication', async (status, set, written, published) => {
		const slug = `status-${status.replace(/\W+/g, '-').toLowerCase()}`;
		const made = await call('POST', '/collections/wf-1-collections/items/live', undefined, { cmsLocaleId: 'cms-en', fieldData: { name: 'Made', slug } });
		const id = (made.body as { id: string }).id;
		const item = fakes.items('wf-1-collections').find((candidate) => candidate.id === id)!;
		set(item);
		const before = { isDraft: item.isDraft };

		const write = await call('PATCH', `/collections/wf-1-collections/items/${id}/live`, undefined, { isDraft: false, cmsLocaleId: 'cms-en', fieldData: { name: 'Sent' } });
		if (written === 409) {
			expect(write).toMatchObject({ status: 409, body: { code: 'conflict' } });
		} else {
			expect(write.status).toBe(200);
			expect(copiesOf(item)).toEqual(written);
			// The staged copy's draft flag and change time stay; a single copy's change time moves with its publication.
			expect(item.isDraft).toBe(before.isDraft);
			expect(item.lastUpdated).toBe(item.fieldData.name === 'Sent' ? item.lastPublished : EDITED);
		}
		const publication = await call('POST', '/collections/wf-1-collections/items/publish', undefined, { items: [{ id, cmsLocaleIds: ['cms-en'] }] });
		expect(publication.body).toEqual({ publishedItemIds: [id], errors: [] });
		expect(copiesOf(item)).toEqual(published);
		expect(item.isDraft).toBe(false);
	});
});

// Site-token lookup in the fake account shop's Admin API, and the token cache in the real credential store
// (run on a session bus with an unlocked keyring).
import { mkdir, readFile, rm, stat, writeFile } from 'node:fs/promises';
import { join } from 'node:path';
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { demoFixture, tokenMetaobject } from '../fakes/fixture';
import { deleteEntry, writeEntry } from '../support/credentials';
import { startWorld, type World } from '../support/world';

type Tokens = typeof import('$lib/webflow/tokens');

let world: World;

function fixture() {
	const world = demoFixture();
	const account = world.shops['kestrova-app']!;
	account.metaobjects!.push(tokenMetaobject('no-field', null, 3), tokenMetaobject('empty-value', '', 4));
	return world;
}

/** The token module as a fresh run of the interface loads it. */
async function freshRun(): Promise<Tokens> {
	vi.resetModules();
	return import('$lib/webflow/tokens');
}

const oldFile = () => join(world.host.appData, 'stores', 'sites');

beforeAll(async () => {
	world = await startWorld(fixture());
});
afterAll(() => world.stop());
beforeEach(() => deleteEntry('tokens'));
afterEach(() => world.fakes.clearFaults());

describe('fetchSiteToken', () => {
	it.each([
		['the site token', 'wf-site-1', 'wf-token-site-1'],
		['nothing for a site without a token metaobject', 'unknown-site', null],
		['nothing for a metaobject without the field "token"', 'no-field', null],
		['the empty text, which callers take as no token', 'empty-value', '']
	])('gives %s', async (_, siteId, token) => {
		const { fetchSiteToken } = await freshRun();

		await expect(fetchSiteToken(siteId)).resolves.toBe(token);

		const request = world.fakes.requests.at(-1)!;
		expect(request.path).toBe('/admin/api/2023-10/graphql.json');
		expect(JSON.parse(request.body).variables).toEqual({ handle: `token-${siteId}` });
	});

	it('gives nothing for an answer with GraphQL errors and no data, and fails when the request fails', async () => {
		const { fetchSiteToken } = await freshRun();
		world.fakes.injectFault({ path: /admin/, status: 200, body: { errors: [{ message: 'Throttled' }] }, times: 1 });
		await expect(fetchSiteToken('wf-site-1')).resolves.toBeNull();

		world.fakes.injectFault({ path: /admin/, reset: true, times: 1 });
		await expect(fetchSiteToken('wf-site-1')).rejects.toBeTypeOf('string');
	});
});

describe('token cache', () => {
	it('keeps each site token apart, hands out clients made from them, and forgets them all at sign-out', async () => {
		const { getCachedWebflowSite, saveSiteToken, clearSiteTokens } = await freshRun();
		await expect(getCachedWebflowSite('wf-site-1')).resolves.toBeNull();

		await saveSiteToken('wf-site-1', 'token-one');
		await saveSiteToken('wf-site-2', 'token-two');
		await saveSiteToken('wf-site-1', 'token-one-b');

		const first = await getCachedWebflowSite('wf-site-1');
		expect(first).toMatchObject({ token: 'token-one-b', siteId: 'wf-site-1' });
		await expect(getCachedWebflowSite('wf-site-2')).resolves.toMatchObject({ token: 'token-two' });

		await clearSiteTokens();
		await expect(getCachedWebflowSite('wf-site-1')).resolves.toBeNull();
		await expect(getCachedWebflowSite('wf-site-2')).resolves.toBeNull();
	});

	it("drops a site's refused token, and neither a token cached since in its place nor another site's", async () => {
		const { getCachedWebflowSite, saveSiteToken, dropSiteToken } = await freshRun();
		await saveSiteToken('wf-site-1', 'refused');
		await saveSiteToken('wf-site-2', 'token-two');
		await saveSiteToken('wf-site-3', 'mended');

		await dropSiteToken('wf-site-1', 'refused');
		await dropSiteToken('wf-site-3', 'refused');
		await dropSiteToken('wf-site-4', 'refused');

		await expect(getCachedWebflowSite('wf-site-1')).resolves.toBeNull();
		await expect(getCachedWebflowSite('wf-site-2')).resolves.toMatchObject({ token: 'token-two' });
		await expect(getCachedWebflowSite('wf-site-3')).resolves.toMatchObject({ token: 'mended' });
	});

	it('takes over the tokens an earlier installation left in stores/sites once, and empties that file', async () => {
		await mkdir(join(world.host.appData, 'stores'), { recursive: true });
		await writeFile(
			oldFile(),
			JSON.stringify({ 'tokens/site-a': 'old-a', 'tokens/site-b': 'old-b', 'tokens/site-c': '', 'tokens/kept': 'stale' })
		);
		await writeEntry('tokens', JSON.stringify({ 'tokens/kept': 'newer' }));
		const run = await freshRun();

		await expect(run.getCachedWebflowSite('site-a')).resolves.toMatchObject({ token: 'old-a' });
		await expect(run.getCachedWebflowSite('site-b')).resolves.toMatchObject({ token: 'old-b' });
		await expect(run.getCachedWebflowSite('site-c')).resolves.toBeNull();
		await expect(run.getCachedWebflowSite('kept')).resolves.toMatchObject({ token: 'newer' });
		expect(await readFile(oldFile(), 'utf8')).toBe('{}');

		await run.clearSiteTokens();
		const next = await freshRun();
		await expect(next.getCachedWebflowSite('site-a')).resolves.toBeNull();
		expect(await readFile(oldFile(), 'utf8')).toBe('{}');
	});

	it('writes nothing for a save whose account signed out before its turn, whatever was queued before it', async () => {
		const { getCachedWebflowSite, saveSiteToken } = await freshRun();
		await saveSiteToken('wf-site-1', 'kept');
		const account = new AbortController();

		const reading = getCachedWebflowSite('wf-site-1');
		const saving = saveSiteToken('wf-site-2', 'signed-out', account.signal);
		account.abort();
		await Promise.all([reading, saving]);

		await expect(getCachedWebflowSite('wf-site-2')).resolves.toBeNull();
		expect((await getCachedWebflowSite('wf-site-1'))?.token).toBe('kept');
	});

	it('creates no old file when there is none', async () => {
		await rm(oldFile(), { force: true });
		const { saveSiteToken, clearSiteTokens } = await freshRun();

		await saveSiteToken('wf-site-1', 'token');
		await clearSiteTokens();

		await expect(stat(oldFile())).rejects.toThrow(/ENOENT/);
	});
});

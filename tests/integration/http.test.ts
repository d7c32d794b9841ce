// HTTP through the host's real HTTP service, against the local fakes.
import { afterAll, afterEach, beforeAll, describe, expect, it } from 'vitest';
import { httpFetch, postJson } from '$lib/store/http';
import { WAIT_MS } from '../support/waits';
import { startWorld, type World } from '../support/world';

let world: World;
let base: string;

beforeAll(async () => {
	world = await startWorld();
	base = `https://webflow.${world.fakes.shopDomain}`;
});
afterAll(() => world.stop());
afterEach(() => world.fakes.clearFaults());

const lastRequest = () => world.fakes.requests.at(-1)!;

describe('httpFetch and postJson', () => {
	it('return an error answer like any other, with its status, headers and parsed body', async () => {
		world.fakes.injectFault({ path: '/boom', status: 500, body: { code: 'internal_error', message: 'Broken' } });

		await expect(postJson(`${base}/boom`, { body: '{}' })).resolves.toEqual({
			code: 'internal_error',
			message: 'Broken'
		});
		expect(lastRequest()).toMatchObject({ method: 'POST', body: '{}' });

		world.fakes.injectFault({ path: '/boom', status: 500, body: { code: 'internal_error' } });
		const response = await httpFetch(`${base}/boom`);
		expect(response.status).toBe(500);
		expect(response.header('Content-Type')).toMatch(/^application\/json/);
	});

	it('sends the method that init names, and its headers and body', async () => {
		await postJson(`${base}/v2/token/introspect`, {
			method: 'PATCH',
			headers: { 'X-Custom': 'yes' },
			body: '{"ä":1}'
		});

		expect(lastRequest()).toMatchObject({ method: 'PATCH', body: '{"ä":1}', headers: { 'x-custom': 'yes' } });
	});

	it('gives a response without body for an empty answer, and postJson fails on it with a parse error', async () => {
		world.fakes.injectFault({ path: '/empty', status: 204, times: 1 });
		const response = await httpFetch(`${base}/empty`);
		expect(response.body).toBeNull();
		expect(response.bytes()).toHaveLength(0);

		world.fakes.injectFault({ path: '/empty', status: 200, body: '', times: 1 });
		await expect(postJson(`${base}/empty`)).rejects.toThrow(SyntaxError);
		world.fakes.injectFault({ path: '/bad', malformed: true, times: 1 });
		await expect(postJson(`${base}/bad`)).rejects.toThrow(SyntaxError);
	});

	it('fails with the host error text when the connection is reset', async () => {
		world.fakes.injectFault({ path: '/reset', reset: true });

		const failure = await httpFetch(`${base}/reset`).catch((error: unknown) => error);
		expect(typeof failure).toBe('string');
		expect(failure as string).toMatch(/^".+"$/);
	});

	it('cancels a slow request at the host when the abort signal fires', async () => {
		// Held far longer than the test may take: only the cancel can end the call.
		world.fakes.injectFault({ path: '/slow', delayMs: 10 * 60_000 });
		const abort = new AbortController();

		const pending = httpFetch(`${base}/slow`, { signal: abort.signal }).catch((error: unknown) => error);
		await expect
			.poll(() => world.fakes.requests.some((request) => request.path === '/slow'), { timeout: WAIT_MS })
			.toBe(true);
		abort.abort();

		expect(await pending).toBe('"request cancelled"');
		expect(world.host.commands).toContain('plugin:http|fetch_cancel');
	});
});

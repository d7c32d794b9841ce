// What httpFetch hands the host's HTTP commands, and what it makes of their replies.
import { describe, expect, it } from 'vitest';
import { installFakeBridge } from '$lib/host/fake-bridge';
import { httpFetch, postJson } from './http';

function hostAnswering(body: ArrayBuffer | number[] | null) {
	const bridge = installFakeBridge();
	bridge.reply = (cmd) => {
		switch (cmd) {
			case 'plugin:http|fetch':
				return 7;
			case 'plugin:http|fetch_send':
				return { status: 201, statusText: 'Created', url: 'https://final.localhost/x', headers: [['x-a', '1']], rid: 8 };
			default:
				return body;
		}
	};
	return bridge;
}

describe('httpFetch', () => {
	it.each([
		['no body', undefined, null],
		['an empty body', '', null],
		['the body "{}"', '{}', [123, 125]],
		['a body outside ASCII', 'é', [0xc3, 0xa9]]
	])('sends %s as its bytes', async (_, body, data) => {
		const bridge = hostAnswering(null);

		await httpFetch('https://shop.localhost/api', { method: 'POST', body });

		expect(bridge.calls[0]?.args).toMatchObject({ clientConfig: { data } });
	});

	it('sends headers as lower-case pairs sorted by name, and host options only when given', async () => {
		const bridge = hostAnswering(null);

		await httpFetch('https://shop.localhost/a?b=1', {
			headers: { 'X-Shopify-Storefront-Access-Token': 't', accept: 'application/json', 'Content-Type': 'x' }
		});
		await httpFetch('https://shop.localhost/', { connectTimeout: 5000, maxRedirections: 0 });

		expect(bridge.calls.map((c) => c.cmd)).toEqual([
			'plugin:http|fetch',
			'plugin:http|fetch_send',
			'plugin:http|fetch_read_body',
			'plugin:http|fetch',
			'plugin:http|fetch_send',
			'plugin:http|fetch_read_body'
		]);
		expect(bridge.calls[0]?.args).toEqual({
			clientConfig: {
				method: 'GET',
				url: 'https://shop.localhost/a?b=1',
				headers: [
					['accept', 'application/json'],
					['content-type', 'x'],
					['x-shopify-storefront-access-token', 't']
				],
				data: null
			}
		});
		expect(bridge.calls[3]?.args).toEqual({
			clientConfig: { method: 'GET', url: 'https://shop.localhost/', headers: [], data: null, maxRedirections: 0, connectTimeout: 5000 }
		});
		expect(bridge.calls[1]?.args).toEqual({ rid: 7 });
		expect(bridge.calls[2]?.args).toEqual({ rid: 8 });
	});

	it.each([
		['a byte buffer', new Uint8Array([104, 105]).buffer, 'hi'],
		['a list of byte values', [104, 105], 'hi'],
		['an empty buffer', new ArrayBuffer(0), null],
		['an empty list', [], null]
	])('reads a body given as %s', async (_, reply, text) => {
		hostAnswering(reply);

		const response = await httpFetch('https://x.localhost/');

		expect(response).toMatchObject({ status: 201, statusText: 'Created', url: 'https://final.localhost/x' });
		expect(response.body === null ? null : response.text()).toBe(text);
		expect(response.header('X-A')).toBe('1');
	});
});

describe('postJson', () => {
	it('posts unless init names another method, and parses whatever answer arrives', async () => {
		const bridge = hostAnswering([123, 125]);

		await expect(postJson('https://x.localhost/', { body: '{}' })).resolves.toEqual({});
		await postJson('https://x.localhost/', { method: 'PATCH' });

		const methods = bridge.calls
			.filter((c) => c.cmd === 'plugin:http|fetch')
			.map((c) => (c.args as { clientConfig: { method: string } }).clientConfig.method);
		expect(methods).toEqual(['POST', 'PATCH']);
	});

	it('fails with a parse error on an empty body', async () => {
		hostAnswering(null);

		await expect(postJson('https://x.localhost/')).rejects.toThrow(SyntaxError);
	});
});

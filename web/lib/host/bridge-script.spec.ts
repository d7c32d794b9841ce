// The argument encoding of the host's injected bridge script (host/src/bridge/js/bridge.js), run against a bare
// page object: the text each call hands to the transport.
import { readFileSync } from 'node:fs';
import { describe, expect, it } from 'vitest';

const script = readFileSync(new URL('../../../host/src/bridge/js/bridge.js', import.meta.url), 'utf8');

/** The JSON text the bridge sends for `args`. */
function encoded(args: unknown): string {
	const sent: { payload: unknown }[] = [];
	const page: Record<string, unknown> = {
		crypto: globalThis.crypto,
		__KESTROVA_IPC__: (message: { payload: unknown }) => sent.push(message)
	};
	new Function('window', script)(page);
	const bridge = page.__KESTROVA__ as { invoke(cmd: string, args: unknown): Promise<unknown> };
	void bridge.invoke('plugin:test|echo', args);
	return sent[0]!.payload as string;
}

const channel = { __KESTROVA_CHANNEL__: true, id: 7, toJSON: () => '__CHANNEL__:7' };
const bare = { __KESTROVA_CHANNEL__: true, id: 9 };

describe('the bridge script encodes arguments', () => {
	it.each([
		['plain values', { path: 'a/b', options: { baseDir: 14, create: true }, n: null }, '{"path":"a/b","options":{"baseDir":14,"create":true},"n":null}'],
		['the bytes of a request body', { clientConfig: { data: [123, 125], headers: [['a', 'b']] } }, '{"clientConfig":{"data":[123,125],"headers":[["a","b"]]}}'],
		['a Map, as an object of its entries', { headers: new Map([['x', '1']]) }, '{"headers":{"x":"1"}}'],
		['a Map inside a list', { list: [1, { m: new Map([['k', [2]]]) }] }, '{"list":[1,{"m":{"k":[2]}}]}'],
		['a channel with its own JSON form', { handler: channel }, '{"handler":"__CHANNEL__:7"}'],
		['a channel without one', { options: { handler: bare } }, '{"options":{"handler":"__CHANNEL__:9"}}'],
		['a date', { at: new Date(Date.UTC(2024, 0, 2)) }, '{"at":"2024-01-02T00:00:00.000Z"}'],
		['absent members, left out', { a: undefined, b: 1 }, '{"b":1}']
	])('%s', (_, args, text) => {
		expect(encoded(args)).toBe(text);
	});
});

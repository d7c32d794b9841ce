import { describe, expect, it, vi } from 'vitest';
import { installFakeBridge } from '$lib/host/fake-bridge';
import { FileKVStore } from '$lib/store/file-kv-store';
import { SESSION_ENTRY, SessionRecord } from './session';
import { StorefrontClient } from './storefront';

const RECORD = { accessToken: 'customer-token', expiresAt: '2999-01-01T00:00:00Z' };

/** A credential store holding `stored` under the sign-in entry, and no old store file. */
function keyring(stored: string | null) {
	const bridge = installFakeBridge();
	const entries = new Map<string, string>(stored === null ? [] : [[SESSION_ENTRY, stored]]);
	bridge.reply = (cmd, args) => {
		const { name } = (args ?? {}) as { name?: string };
		if (cmd === 'plugin:fs|exists') return false;
		if (cmd === 'plugin:credentials|get') return entries.get(name ?? '') ?? null;
		if (cmd === 'plugin:credentials|delete') entries.delete(name ?? '');
		if (cmd.startsWith('plugin:http|')) throw new Error(`unexpected request: ${cmd}`);
		return null;
	};
	return { bridge, entries };
}

describe('the sign-in record', () => {
	it.each<[string, string | null, unknown]>([
		['the JSON text of a record', JSON.stringify(RECORD), RECORD],
		['no entry', null, null],
		['an empty entry', '', null],
		['text that is not JSON', 'not json {', null],
		['a cut JSON text', JSON.stringify(RECORD).slice(0, 20), null],
		['JSON that is no object', '"customer-token"', null],
		['JSON null', 'null', null],
		['a JSON list', '[1]', null]
	])('reads %s', async (_, stored, expected) => {
		keyring(stored);

		await expect(new SessionRecord(new FileKVStore('kestrova-app-data.json')).read()).resolves.toEqual(expected);
	});

	it('lets "Log out" sign out and show the sign-in page when the entry is not JSON', async () => {
		const { entries } = keyring('{broken');
		const navigate = vi.fn();
		const client = new StorefrontClient('storefront-token', 'kestrova-app');

		await expect(client.customer()).resolves.toBeNull();
		await expect(client.loadSites()).resolves.toBeNull();
		await expect(client.logout(navigate)).resolves.toBeUndefined();

		expect(navigate).toHaveBeenCalledWith('/login');
		await vi.waitFor(() => expect(entries.has(SESSION_ENTRY)).toBe(false));
	});
});

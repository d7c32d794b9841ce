import { describe, expect, it } from 'vitest';
import { deleteCredential, getCredential, setCredential } from './credentials';
import { installFakeBridge } from './fake-bridge';

describe('credential store', () => {
	it('reads, writes and deletes one text by name', async () => {
		const bridge = installFakeBridge();
		const stored = new Map<string, string>();
		bridge.reply = (cmd, args) => {
			const { name, value } = args as { name: string; value?: string };
			if (cmd === 'plugin:credentials|set') stored.set(name, value ?? '');
			if (cmd === 'plugin:credentials|delete') stored.delete(name);
			return cmd === 'plugin:credentials|get' ? (stored.get(name) ?? null) : null;
		};

		await expect(getCredential('tokens/site-1')).resolves.toBeNull();
		await setCredential('tokens/site-1', 'wf-token');
		await expect(getCredential('tokens/site-1')).resolves.toBe('wf-token');
		await deleteCredential('tokens/site-1');
		await expect(getCredential('tokens/site-1')).resolves.toBeNull();

		expect(bridge.calls.map(({ cmd, body }) => [cmd, body])).toEqual([
			['plugin:credentials|get', '{"name":"tokens/site-1"}'],
			['plugin:credentials|set', '{"name":"tokens/site-1","value":"wf-token"}'],
			['plugin:credentials|get', '{"name":"tokens/site-1"}'],
			['plugin:credentials|delete', '{"name":"tokens/site-1"}'],
			['plugin:credentials|get', '{"name":"tokens/site-1"}']
		]);
	});

	it('passes on the refusal of a keyring that cannot be reached', async () => {
		const bridge = installFakeBridge();
		bridge.reply = () => Promise.reject('"credential store unavailable: no Secret Service"');

		await expect(getCredential('accessToken')).rejects.toBe('"credential store unavailable: no Secret Service"');
	});
});

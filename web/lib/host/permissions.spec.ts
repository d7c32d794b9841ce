// Every command these bindings send must be granted to the window by the host's permission table; a misspelt
// command would otherwise only show up as a refusal at run time.
import { describe, expect, it } from 'vitest';
import table from '../../../host/permissions/main.json';
import { getName, getVersion } from './app';
import { Resource } from './core';
import { emit, listen, unlisten } from './event';
import { installFakeBridge } from './fake-bridge';
import { platform } from './os';
import { dirname } from './path';
import { close, hide, show, startDragging } from './window';

describe('host bindings', () => {
	it('send only commands that the permission table grants to the main window', async () => {
		const bridge = installFakeBridge({ windowLabel: 'main' });
		bridge.reply = (cmd) => (cmd === 'plugin:event|listen' ? 1 : null);

		await Promise.all([getName(), getVersion(), platform(), dirname('/a/b'), new Resource(1).close()]);
		await Promise.all([close(), hide(), show(), startDragging()]);
		await Promise.all([emit('e', 1), unlisten('e', 1), listen('e', () => {}).then((stop) => stop())]);

		const granted = new Set(
			table.grants.flatMap(({ service, commands }) => commands.map((c) => `plugin:${service}|${c}`))
		);
		const sent = [...new Set(bridge.calls.map((call) => call.cmd))];
		expect(sent).toHaveLength(12);
		expect(sent.filter((cmd) => !granted.has(cmd))).toEqual([]);
		expect(table.windows).toContain('main');
	});
});

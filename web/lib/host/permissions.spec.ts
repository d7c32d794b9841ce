// Every command these bindings send must be granted to the window by the host's permission table; a misspelt
// command would otherwise only show up as a refusal at run time.
import { readFileSync } from 'node:fs';
import { describe, expect, it } from 'vitest';
import table from '../../../host/permissions/main.json';
import { getName, getVersion } from './app';
import { Resource } from './core';
import { deleteCredential, getCredential, setCredential } from './credentials';
import { emit, listen, unlisten } from './event';
import { installFakeBridge } from './fake-bridge';
import { isPermissionGranted, requestPermission, sendNotification } from './notification';
import { platform } from './os';
import { dirname } from './path';
import { TrayIcon } from './tray';
import { close, hide, show, startDragging } from './window';

const granted = new Set(
	table.grants.flatMap(({ service, commands }) => commands.map((c) => `plugin:${service}|${c}`))
);

describe('host bindings', () => {
	it('send only commands that the permission table grants to the main window', async () => {
		const bridge = installFakeBridge({ windowLabel: 'main' });
		bridge.reply = (cmd) => (cmd === 'plugin:event|listen' ? 1 : null);

		await Promise.all([getName(), getVersion(), platform(), dirname('/a/b'), new Resource(1).close()]);
		await Promise.all([close(), hide(), show(), startDragging()]);
		await Promise.all([emit('e', 1), unlisten('e', 1), listen('e', () => {}).then((stop) => stop())]);

		const sent = [...new Set(bridge.calls.map((call) => call.cmd))];
		expect(sent).toHaveLength(12);
		expect(sent.filter((cmd) => !granted.has(cmd))).toEqual([]);
		expect(table.windows).toContain('main');
	});

	it('send only granted commands for the keyring, the status bar and notifications, with the page script', async () => {
		const bridge = installFakeBridge({ windowLabel: 'main' });
		bridge.reply = (cmd) => (cmd === 'plugin:tray|new' ? [1, 'x'] : null);
		new Function(
			readFileSync(new URL('../../../host/src/services/notification/js/notification.js', import.meta.url), 'utf8')
		)();

		await Promise.all([getCredential('a'), setCredential('a', 'b'), deleteCredential('a')]);
		await TrayIcon.new({ icon: [1] }).then((icon) => icon.close());
		await Promise.all([isPermissionGranted(), requestPermission()]);
		sendNotification('A');

		const sent = [...new Set(bridge.calls.map((call) => call.cmd))];
		expect(sent).toHaveLength(8);
		expect(sent.filter((cmd) => !granted.has(cmd))).toEqual([]);
	});
});

// The bindings together with the page script that the host injects into every page to replace Notification.
import { readFileSync } from 'node:fs';
import { describe, expect, it } from 'vitest';
import { installFakeBridge, type FakeBridge } from './fake-bridge';
import { isPermissionGranted, requestPermission, sendNotification } from './notification';

const pageScript = readFileSync(
	new URL('../../../host/src/services/notification/js/notification.js', import.meta.url),
	'utf8'
);

const settle = () => new Promise((done) => setTimeout(done, 0));

// A page as the host prepares it: the bridge, then the notification script, whose load-time question is answered
// by `granted`.
async function page(granted: unknown): Promise<FakeBridge> {
	const bridge = installFakeBridge();
	bridge.reply = (cmd) => {
		if (cmd === 'plugin:notification|is_permission_granted') {
			return granted instanceof Error ? Promise.reject(granted.message) : granted;
		}
		return null;
	};
	new Function(pageScript)();
	await settle();
	return bridge;
}

const notifyCalls = (bridge: FakeBridge) =>
	bridge.calls.filter(({ cmd }) => cmd === 'plugin:notification|notify').map(({ body }) => body);

describe('the page Notification', () => {
	it.each([
		[true, 'granted'],
		[false, 'denied'],
		[null, 'default'],
		[new Error('"no daemon"'), 'default']
	])('asks the host once at load: %s makes the permission %s', async (granted, state) => {
		const bridge = await page(granted);

		expect(window.Notification.permission).toBe(state);
		expect(bridge.calls.map(({ cmd }) => cmd)).toEqual(['plugin:notification|is_permission_granted']);
	});

	it('sends notify with the options and the title, without waiting', async () => {
		const bridge = await page(true);
		const options: NotificationOptions & { title?: string } = { body: 'B' };

		new window.Notification('A', options);
		new window.Notification('A');

		expect(notifyCalls(bridge)).toEqual(['{"options":{"body":"B","title":"A"}}', '{"options":{"title":"A"}}']);
		// The given object itself is completed and frozen.
		expect(options).toEqual({ body: 'B', title: 'A' });
		expect(Object.isFrozen(options)).toBe(true);
	});

	it.each([
		['granted', 'granted'],
		['denied', 'denied'],
		['prompt', 'default']
	])('records a request answered %s as %s, and resolves with the answer', async (answer, state) => {
		const bridge = await page(null);
		bridge.reply = () => answer;

		await expect(window.Notification.requestPermission()).resolves.toBe(answer);
		expect(window.Notification.permission).toBe(state);
	});

	it('keeps the permission read-only', async () => {
		await page(true);
		const writable = window.Notification as unknown as { permission: string };

		expect(() => {
			writable.permission = 'denied';
		}).toThrow('Readonly property');
		expect(window.Notification.permission).toBe('granted');
		expect(Object.keys(window.Notification)).toContain('permission');
	});
});

describe('notification bindings', () => {
	it('answer from a settled permission state without a command', async () => {
		const bridge = await page(false);

		await expect(isPermissionGranted()).resolves.toBe(false);
		expect(bridge.calls).toHaveLength(1);
	});

	it.each([
		[true, true],
		[false, false],
		[null, false]
	])('ask the host while the state is "default": %s means %s', async (reply, granted) => {
		const bridge = await page(null);
		bridge.reply = () => reply;

		await expect(isPermissionGranted()).resolves.toBe(granted);
		expect(bridge.calls.map(({ cmd }) => cmd)).toEqual([
			'plugin:notification|is_permission_granted',
			'plugin:notification|is_permission_granted'
		]);
	});

	it('request the permission through the page, which keeps the answer', async () => {
		const bridge = await page(null);
		bridge.reply = () => 'granted';

		await expect(requestPermission()).resolves.toBe('granted');
		expect(bridge.calls.at(-1)?.cmd).toBe('plugin:notification|request_permission');
		await expect(isPermissionGranted()).resolves.toBe(true);
	});

	it("send a notification from options or a bare title, leaving the caller's options alone", async () => {
		const bridge = await page(true);
		const options = { title: 'AutoSync Site', body: 'Checking data...' };

		sendNotification(options);
		sendNotification('AutoSync Enabled');

		expect(notifyCalls(bridge)).toEqual([
			'{"options":{"body":"Checking data...","title":"AutoSync Site"}}',
			'{"options":{"title":"AutoSync Enabled"}}'
		]);
		expect(Object.isFrozen(options)).toBe(false);
	});
});

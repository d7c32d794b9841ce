// Notifications and the status-bar icon of the real window, on a private session bus whose notification daemon
// and StatusNotifierWatcher are dbusmock stand-ins.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { executable, launchApp, WAIT_MS, type App } from './harness';
import { waitForInterface } from './support/pages';
import { startSessionBus, type SessionBus } from './session-bus';
import { notifications, startNotificationDaemon, startTrayWatcher, trayItem } from './support/desktop-mocks';

describe('desktop integrations of the real window', () => {
	let bus: SessionBus;
	let app: App;

	beforeAll(async () => {
		bus = await startSessionBus();
		await Promise.all([startNotificationDaemon(bus), startTrayWatcher(bus)]);
		// Without the accessibility bridge, whose own bus connection is slow to answer what it does not serve.
		app = await launchApp({ DBUS_SESSION_BUS_ADDRESS: bus.address, NO_AT_BRIDGE: '1' });
		await waitForInterface(app.browser);
	});

	afterAll(async () => {
		await app?.stop();
		await bus?.stop();
	});

	it("settles the page's notification permission as granted, read-only", async () => {
		await app.browser.waitUntil(async () => app.browser.execute(() => Notification.permission === 'granted'), {
			timeout: WAIT_MS,
			timeoutMsg: 'the permission did not settle'
		});
		const states = await app.browser.execute(async () => {
			let refusal = '';
			try {
				(Notification as unknown as { permission: string }).permission = 'denied';
			} catch (error) {
				refusal = (error as Error).message;
			}
			return { requested: await Notification.requestPermission(), permission: Notification.permission, refusal };
		});
		expect(states).toEqual({ requested: 'granted', permission: 'granted', refusal: 'Readonly property' });
	});

	it('shows page notifications on the desktop with their title and body', async () => {
		await app.browser.execute(() => {
			new Notification('A', { body: 'B' });
			new Notification('Title only');
		});
		await expect
			.poll(() => notifications(bus), { timeout: WAIT_MS })
			.toEqual([
				{ app: 'Kestrova Desktop Syncer', summary: 'A', body: 'B' },
				{ app: 'Kestrova Desktop Syncer', summary: 'Title only', body: '' }
			]);
	});

	it('puts an icon in the status bar whose activation reaches the page, until the page closes it', async () => {
		const rid = await app.browser.execute(async () => {
			const bridge = window.__KESTROVA__!;
			const clicks: unknown[] = [];
			(window as unknown as { trayClicks: unknown[] }).trayClicks = clicks;
			const handler = bridge.transformCallback((message: unknown) => clicks.push(message));
			const [rid] = (await bridge.invoke('plugin:tray|new', {
				// The image the auto-sync pages name on Linux: the interface's own icon file.
				options: { id: 'Site A', icon: './icons/icon.ico', tooltip: 'Disable autosync for Site A' },
				handler: `__CHANNEL__:${handler}`
			})) as [number, string];
			return rid;
		});

		const item = () => trayItem(bus, 1, executable);
		await expect.poll(item, { timeout: WAIT_MS }).toEqual({ status: 'Active', title: 'Disable autosync for Site A' });

		await trayItem(bus, 1, executable, true);
		await expect
			.poll(() => app.browser.execute(() => (window as unknown as { trayClicks: unknown[] }).trayClicks), {
				timeout: WAIT_MS
			})
			.toEqual([{ event: 'click', id: 'Site A' }]);

		await app.browser.execute((rid: number) => window.__KESTROVA__!.invoke('plugin:resources|close', { rid }), rid);
		await expect.poll(item, { timeout: WAIT_MS }).toEqual({ status: null, title: null });
	});
});

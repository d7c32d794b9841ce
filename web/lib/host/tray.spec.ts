import { describe, expect, it } from 'vitest';
import { installFakeBridge } from './fake-bridge';
import { TrayIcon, type TrayIconEvent, type TrayIconImage } from './tray';

describe('TrayIcon', () => {
	it('creates the icon with its handler channel, hands clicks to the action and closes by rid', async () => {
		const bridge = installFakeBridge();
		bridge.reply = (cmd) => (cmd === 'plugin:tray|new' ? [4, 'Site A'] : null);
		const clicks: TrayIconEvent[] = [];

		const icon = await TrayIcon.new({
			id: 'Site A',
			icon: './icons/icon.ico',
			tooltip: 'Disable autosync for Site A',
			action: (event) => clicks.push(event)
		});

		expect([icon.rid, icon.id]).toEqual([4, 'Site A']);
		const [created] = bridge.calls;
		const { handler } = created?.args as { handler: { id: number } };
		expect(created?.body).toBe(
			`{"options":{"id":"Site A","icon":"./icons/icon.ico","tooltip":"Disable autosync for Site A"},` +
				`"handler":"__CHANNEL__:${handler.id}"}`
		);

		bridge.callBack(handler.id, { event: 'click', id: 'Site A' });
		expect(clicks).toEqual([{ event: 'click', id: 'Site A' }]);

		await icon.close();
		expect(bridge.calls[1]).toMatchObject({ cmd: 'plugin:resources|close', body: '{"rid":4}' });
	});

	it.each<[string, TrayIconImage]>([
		['Uint8Array', new Uint8Array([137, 80, 78, 71])],
		['ArrayBuffer', new Uint8Array([137, 80, 78, 71]).buffer],
		['number list', [137, 80, 78, 71]]
	])('sends image bytes given as %s as a list of numbers', async (_kind, image) => {
		const bridge = installFakeBridge();
		bridge.reply = () => [1, 'kestrova-tray-1'];

		const icon = await TrayIcon.new({ icon: image });

		expect(icon.id).toBe('kestrova-tray-1');
		expect(bridge.calls[0]?.body).toMatch(/^\{"options":\{"icon":\[137,80,78,71\]\},"handler":"__CHANNEL__:\d+"\}$/);
	});

	it('passes on the host refusing to make the icon', async () => {
		const bridge = installFakeBridge();
		bridge.reply = () => Promise.reject('"icon not found: ./icons/icon.ico"');

		await expect(TrayIcon.new({ icon: './icons/icon.ico' })).rejects.toBe('"icon not found: ./icons/icon.ico"');
	});
});

import { describe, expect, it } from 'vitest';
import { installFakeBridge } from './fake-bridge';
import { openUrl } from './shell';
import { downloadAndInstall, type DownloadEvent } from './updater';

describe('updater commands', () => {
	it('hands the progress events of a download to the caller, in order', async () => {
		const bridge = installFakeBridge();
		const events: DownloadEvent[] = [];

		await downloadAndInstall(7, (event) => events.push(event));
		const [call] = bridge.calls;
		const channelId = Number(JSON.parse(call!.body).onEvent.replace('__CHANNEL__:', ''));
		bridge.callBack(channelId, { event: 'Started', data: { contentLength: 10 } });
		bridge.callBack(channelId, { event: 'Progress', data: { chunkLength: 10 } });
		bridge.callBack(channelId, { event: 'Finished' });

		expect(call!.cmd).toBe('plugin:updater|download_and_install');
		expect(JSON.parse(call!.body)).toEqual({ onEvent: `__CHANNEL__:${channelId}`, rid: 7 });
		expect(events.map((event) => event.event)).toEqual(['Started', 'Progress', 'Finished']);
	});
});

describe('opening an address', () => {
	it('sends it as the path of the shell command', async () => {
		const bridge = installFakeBridge();

		await openUrl('https://dashboard.localhost/dashboard');

		expect(bridge.calls.map(({ cmd, args }) => ({ cmd, args }))).toEqual([
			{ cmd: 'plugin:shell|open', args: { path: 'https://dashboard.localhost/dashboard' } }
		]);
	});
});

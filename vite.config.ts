import { sveltekit } from '@sveltejs/kit/vite';
import { defineConfig } from 'vitest/config';
import { readBuildSettings } from './web/lib/build-settings.ts';
import { startChunk } from './web/lib/start-chunk.ts';

const settings = readBuildSettings(new URL('./build-settings.json', import.meta.url).pathname);

// The page shells link the web-font style sheet; an empty setting links an empty sheet instead (no request).
process.env.PUBLIC_KESTROVA_FONT_CSS_URL = settings.KESTROVA_FONT_CSS_URL || 'data:text/css,';

const appSettings = {
	accountShopStore: settings.KESTROVA_ACCOUNT_SHOP_STORE,
	accountStorefrontToken: settings.KESTROVA_ACCOUNT_STOREFRONT_TOKEN,
	accountAdminToken: settings.KESTROVA_ACCOUNT_ADMIN_TOKEN,
	shopDomain: settings.KESTROVA_SHOP_DOMAIN,
	webflowApiBase: settings.KESTROVA_WEBFLOW_API_BASE,
	dashboardUrl: settings.KESTROVA_DASHBOARD_URL,
	trayIconUrl: settings.KESTROVA_TRAY_ICON_URL
};

export default defineConfig({
	plugins: [sveltekit(), startChunk()],
	define: {
		__KESTROVA_APP_SETTINGS__: JSON.stringify(appSettings)
	},
	test: {
		include: ['web/**/*.spec.ts'],
		environment: 'node',
		// Bridge fakes are installed with vi.stubGlobal; each test starts without them.
		unstubGlobals: true
	}
});

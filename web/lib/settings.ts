// Settings of the build that the web interface reads. They are fixed when the interface is built (see
// build-settings.json and the README); nothing changes them at run time.

export interface AppSettings {
	/** Store name of the maker's account shop. */
	accountShopStore: string;
	/** The account shop's public storefront token. */
	accountStorefrontToken: string;
	/** The account shop's Admin API token. */
	accountAdminToken: string;
	/** The commerce platform's shop domain: a shop's host is its store name, a dot and this domain. */
	shopDomain: string;
	/** HTTPS origin of the Webflow Data API followed by "/v2". */
	webflowApiBase: string;
	/** The maker's account dashboard. */
	dashboardUrl: string;
	/** The status-bar icon image on the maker's asset host. */
	trayIconUrl: string;
}

declare const __KESTROVA_APP_SETTINGS__: AppSettings;

export const appSettings: AppSettings = Object.freeze({ ...__KESTROVA_APP_SETTINGS__ });
